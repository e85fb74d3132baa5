#include <QFile>

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class OpenerPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("opener"); }
  std::optional<QString> build(app::App& /*app*/) override { return std::nullopt; }
  // Open-links-on-click: every page gets the click handler.
  QString guest_script() const override {
    QFile f(QStringLiteral(":/velmor/plugins/opener/guest-opener.js"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

}  // namespace

std::unique_ptr<app::Plugin> opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace velmor::plugins
