#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class PositionerPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("positioner"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> positioner() { return std::make_unique<PositionerPlugin>(); }

}  // namespace velmor::plugins
