#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class AutostartPlugin final : public app::Plugin {
 public:
  explicit AutostartPlugin(QStringList launch_args) : launch_args_(std::move(launch_args)) {}
  QString name() const override { return QStringLiteral("autostart"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }

 private:
  QStringList launch_args_;
};

}  // namespace

std::unique_ptr<app::Plugin> autostart(QStringList launch_args) {
  return std::make_unique<AutostartPlugin>(std::move(launch_args));
}

}  // namespace velmor::plugins
