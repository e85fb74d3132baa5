// Start with the system: an XDG autostart entry on Linux, the per-user Run key on Windows.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include "plugins/autostart/autostart.hpp"
#include "plugins/plugins.hpp"

namespace velmor::plugins {

namespace {
// Desktop entry Exec quoting: arguments with reserved characters go in double quotes, with
// backslash before '"', '`', '$' and '\'.
QString exec_quote(const QString& arg) {
  // Any of these characters, or an empty argument, makes the argument go inside double quotes.
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument is quoted so that it still stands as one argument: "" rather than nothing.
  bool needs = arg.isEmpty();
  for (const QChar c : arg) needs = needs || kReserved.contains(c);
  if (!needs) return arg;
  QString out = QStringLiteral("\"");
  for (const QChar c : arg) {
    // Only these four are escaped inside the quotes; other reserved characters such as ';' are
    // covered by the quotes alone. For example, `a$b c` becomes `"a\$b c"`.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
    }
    out += c;
  }
  return out + QLatin1Char('"');
}
}  // namespace

AutostartService::AutostartService(QString app_name, QString executable, QStringList launch_args)
    : app_name_(std::move(app_name)), executable_(std::move(executable)), launch_args_(std::move(launch_args)) {}

// The executable comes first, then each launch argument; each is quoted on its own and they are
// joined by single spaces to form the Linux Exec value.
QString AutostartService::command_line() const {
  QStringList parts{exec_quote(executable_)};
  for (const auto& a : launch_args_) parts << exec_quote(a);
  return parts.join(QLatin1Char(' '));
}

std::filesystem::path AutostartService::entry_path() const {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  // For example, with an app name of App and no XDG_CONFIG_HOME, the result is
  // $HOME/.config/autostart/App.desktop.
  return std::filesystem::path(config.toStdString()) / "autostart" / (app_name_.toStdString() + ".desktop");
}

QString AutostartService::entry_text() const {
  // %1 fills both Name and Comment; Exec takes the quoted command line.
  return QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=%1\nComment=%1 start-up\nExec=%2\n"
                        "StartupNotify=false\nTerminal=false\n")
      .arg(app_name_, command_line());
}

#if defined(_WIN32)
namespace {
QSettings run_key() {
  return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                   QSettings::NativeFormat);
}
QString windows_command(const QString& exe, const QStringList& args) {
  // Only the executable is quoted, with native separators; the launch arguments are joined
  // unquoted, unlike the Linux Exec line.
  QStringList parts{QLatin1Char('"') + QDir::toNativeSeparators(exe) + QLatin1Char('"')};
  parts << args;
  return parts.join(QLatin1Char(' '));
}
}  // namespace

std::optional<QString> AutostartService::enable() {
  QSettings key = run_key();
  key.setValue(app_name_, windows_command(executable_, launch_args_));
  // The sync happens before the status check, so the check reflects the write to the registry.
  key.sync();
  if (key.status() != QSettings::NoError) return QStringLiteral("cannot write the Run key");
  return std::nullopt;
}
std::optional<QString> AutostartService::disable() {
  QSettings key = run_key();
  key.remove(app_name_);
  key.sync();
  if (key.status() != QSettings::NoError) return QStringLiteral("cannot write the Run key");
  return std::nullopt;
}
// The entry counts as enabled whenever the Run key holds a value under the app name, whatever
// command it holds.
bool AutostartService::is_enabled() const { return run_key().contains(app_name_); }
#else
std::optional<QString> AutostartService::enable() {
  const QString path = QString::fromStdString(entry_path().string());
  // This creates the autostart folder and any missing parents.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    return QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
  }
  // QSaveFile writes to a separate file and replaces the entry only on commit, so a failed write
  // leaves any earlier entry in place.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
  f.write(entry_text().toUtf8());
  // The result of the write is not checked on its own; a failed write makes commit fail.
  if (!f.commit()) return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
  return std::nullopt;
}
std::optional<QString> AutostartService::disable() {
  const QString path = QString::fromStdString(entry_path().string());
  QFile f(path);
  // A missing entry counts as already disabled and is not an error.
  if (f.exists() && !f.remove()) return QStringLiteral("cannot remove %1: %2").arg(path, f.errorString());
  return std::nullopt;
}
// Only the entry's presence is tested; its text is not compared with the current command line.
bool AutostartService::is_enabled() const { return QFileInfo::exists(QString::fromStdString(entry_path().string())); }
#endif

namespace {

class AutostartPlugin final : public app::Plugin {
 public:
  explicit AutostartPlugin(QStringList launch_args) : launch_args_(std::move(launch_args)) {}
  QString name() const override { return QStringLiteral("autostart"); }
  std::optional<QString> build(app::App& app) override {
    // The service uses the product name from the app identity and the path of the running
    // executable. Operations dereference service_, so build must run first.
    service_ = std::make_shared<AutostartService>(app.context().identity.product_name,
                                                  QCoreApplication::applicationFilePath(), launch_args_);
    // The same service is handed to the app and also kept here for the operations.
    app.manage(service_);
    return std::nullopt;
  }

  // Granted to no window: the program's own command changes the entry.
  std::vector<app::PluginOperation> operations() override {
    // Builds one operation. For a query, fn is ignored and the call resolves with is_enabled as a
    // boolean. Otherwise an error text from fn rejects the call, and success resolves with null.
    auto op = [this](const char* name, std::function<std::optional<QString>(AutostartService&)> fn, bool query) {
      return app::PluginOperation{{QLatin1String(name)},
                                  [this, fn, query](const bridge::CallContext&, const QString&, const QJsonObject&,
                                                    bridge::Responder r) {
                                    if (query) return r.resolve(service_->is_enabled());
                                    if (auto e = fn(*service_)) return r.reject(*e);
                                    r.resolve(QJsonValue::Null);
                                  }};
    };
    return {
        op("enable", [](AutostartService& s) { return s.enable(); }, false),
        op("disable", [](AutostartService& s) { return s.disable(); }, false),
        op("is_enabled", [](AutostartService&) { return std::optional<QString>(); }, true),
    };
  }

 private:
  QStringList launch_args_;
  std::shared_ptr<AutostartService> service_;
};

}  // namespace

std::unique_ptr<app::Plugin> autostart(QStringList launch_args) {
  return std::make_unique<AutostartPlugin>(std::move(launch_args));
}

}  // namespace velmor::plugins
