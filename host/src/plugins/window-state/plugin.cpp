#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class WindowStatePlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("window-state"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> window_state() { return std::make_unique<WindowStatePlugin>(); }

}  // namespace velmor::plugins
