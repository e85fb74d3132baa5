#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class NotificationPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("notification"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> notification() { return std::make_unique<NotificationPlugin>(); }

}  // namespace velmor::plugins
