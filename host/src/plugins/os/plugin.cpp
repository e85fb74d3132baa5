// Operating-system information for pages.
#include <QLocale>
#include <QSysInfo>

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

// Chosen at compile time; every build that is neither Windows nor Apple reports "linux".
QString platform_name() {
#if defined(_WIN32)
  return QStringLiteral("windows");
#elif defined(__APPLE__)
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

// Renames Qt's architecture names: "arm64" becomes "aarch64" and "i386" becomes "x86". Any other
// name, such as "x86_64", passes through unchanged.
QString arch_name() {
  const QString cpu = QSysInfo::currentCpuArchitecture();
  if (cpu == QLatin1String("x86_64")) return QStringLiteral("x86_64");
  if (cpu == QLatin1String("arm64")) return QStringLiteral("aarch64");
  if (cpu == QLatin1String("i386")) return QStringLiteral("x86");
  return cpu;
}

class OsPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("os"); }
  std::optional<QString> build(app::App&) override { return std::nullopt; }

  // All held by "os:default".
  std::vector<app::PluginOperation> operations() override {
    std::vector<app::PluginOperation> out;
    // Wraps a producer that takes no input into an operation that always resolves with its value;
    // fn is copied into the handler.
    auto add = [&out](const char* op, std::function<QJsonValue()> fn) {
      out.push_back({{QLatin1String(op), true},
                     [fn](const bridge::CallContext&, const QString&, const QJsonObject&, bridge::Responder r) {
                       r.resolve(fn());
                     }});
    };
    add("platform", [] { return QJsonValue(platform_name()); });
    // Gives the same value as platform.
    add("os_type", [] { return QJsonValue(platform_name()); });
    add("family", [] {
#if defined(_WIN32)
      return QJsonValue(QStringLiteral("windows"));
#else
      return QJsonValue(QStringLiteral("unix"));
#endif
    });
    add("version", [] { return QJsonValue(QSysInfo::productVersion()); });
    add("arch", [] { return QJsonValue(arch_name()); });
    // Qt's underscore locale form becomes a hyphenated tag, e.g. "en_US" becomes "en-US".
    add("locale", [] { return QJsonValue(QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'))); });
    add("exe_extension", [] {
#if defined(_WIN32)
      return QJsonValue(QStringLiteral("exe"));
#else
      // Gives an empty string outside Windows.
      return QJsonValue(QString());
#endif
    });
    return out;
  }
};

}  // namespace

std::unique_ptr<app::Plugin> os_info() { return std::make_unique<OsPlugin>(); }

}  // namespace velmor::plugins
