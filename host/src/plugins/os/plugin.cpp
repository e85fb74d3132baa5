#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class OsInfoPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("os"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<app::Plugin> os_info() { return std::make_unique<OsInfoPlugin>(); }

}  // namespace velmor::plugins
