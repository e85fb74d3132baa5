#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class DialogPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("dialog"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> dialog() { return std::make_unique<DialogPlugin>(); }

}  // namespace velmor::plugins
