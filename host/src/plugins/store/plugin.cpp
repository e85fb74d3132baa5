#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class StorePlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("store"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> store() { return std::make_unique<StorePlugin>(); }

}  // namespace velmor::plugins
