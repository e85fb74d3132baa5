// Path resolution for pages ("plugin:path|..."): the user's standard folders and the application's
// data folder, and joining and taking apart paths in the platform's form.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

using bridge::CallContext;
using bridge::Responder;

// Maps a folder name to its path and returns nullopt for an unknown name. A known name can still
// give an empty string when the platform has no such folder or the data directory is unknown.
std::optional<QString> standard_dir(app::App& app, const QString& name) {
  auto loc = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l); };
  auto app_dir = [&app]() -> QString {
    auto d = app.app_data_dir();
    return d ? QString::fromStdString(d->string()) : QString();
  };
  if (name == QLatin1String("Home")) return QDir::homePath();
  if (name == QLatin1String("Download")) return loc(QStandardPaths::DownloadLocation);
  if (name == QLatin1String("Desktop")) return loc(QStandardPaths::DesktopLocation);
  if (name == QLatin1String("Document")) return loc(QStandardPaths::DocumentsLocation);
  if (name == QLatin1String("Picture")) return loc(QStandardPaths::PicturesLocation);
  if (name == QLatin1String("Audio")) return loc(QStandardPaths::MusicLocation);
  if (name == QLatin1String("Video")) return loc(QStandardPaths::MoviesLocation);
  if (name == QLatin1String("Temp")) return QDir::tempPath();
  if (name == QLatin1String("Cache")) return loc(QStandardPaths::GenericCacheLocation);
  if (name == QLatin1String("Config")) return loc(QStandardPaths::GenericConfigLocation);
  if (name == QLatin1String("Data")) return loc(QStandardPaths::GenericDataLocation);
  // All three names resolve to the same application data directory.
  if (name == QLatin1String("AppData") || name == QLatin1String("AppLocalData") || name == QLatin1String("AppConfig")) {
    return app_dir();
  }
  return std::nullopt;
}

// Items that are not strings become empty strings, which join_paths skips.
QStringList string_list(const QJsonValue& v) {
  QStringList out;
  for (const auto& item : v.toArray()) out << item.toString();
  return out;
}

// Joins left to right, and an absolute part discards everything before it: ["a", "/b", "c"] gives
// "/b/c". A trailing slash is not doubled. cleanPath then folds ".", ".." and repeated slashes, so
// ["a/x", "..", "b"] gives "a/b". An empty list gives an empty string.
QString join_paths(const QStringList& parts) {
  QString out;
  for (const auto& p : parts) {
    if (p.isEmpty()) continue;
    if (out.isEmpty() || QDir::isAbsolutePath(p)) {
      out = p;
    } else {
      out = out.endsWith(QLatin1Char('/')) ? out + p : out + QLatin1Char('/') + p;
    }
  }
  return QDir::toNativeSeparators(QDir::cleanPath(out));
}

class PathPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("path"); }
  std::optional<QString> build(app::App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  // Every operation is held by "path:default".
  std::vector<app::PluginOperation> operations() override {
    // Adapts a handler that reports failure through its error argument. A non-empty error rejects
    // the call and drops the returned value; otherwise the value resolves it.
    auto op = [](const char* name, std::function<QJsonValue(const QJsonObject&, QString& error)> fn) {
      return app::PluginOperation{{QLatin1String(name), /*in_default_set=*/true},
                                  [fn](const CallContext&, const QString&, const QJsonObject& args, Responder r) {
                                    QString error;
                                    const QJsonValue v = fn(args, error);
                                    if (!error.isEmpty()) {
                                      r.reject(error);
                                    } else {
                                      r.resolve(v);
                                    }
                                  }};
    };
    return {
        op("resolve_directory",
           [this](const QJsonObject& args, QString& error) -> QJsonValue {
             const QString name = args.value(QLatin1String("directory")).toString();
             auto dir = standard_dir(*app_, name);
             // Unknown names and folders that resolve to an empty path are refused alike.
             if (!dir || dir->isEmpty()) {
               error = QStringLiteral("unknown or unavailable folder: %1").arg(name);
               return {};
             }
             return QDir::toNativeSeparators(*dir);
           }),
        op("join",
           [](const QJsonObject& args, QString&) -> QJsonValue {
             return join_paths(string_list(args.value(QLatin1String("paths"))));
           }),
        op("resolve",
           [](const QJsonObject& args, QString&) -> QJsonValue {
             // A relative join is taken against the process's current directory, e.g. "data/x"
             // with current directory /home/u gives /home/u/data/x; an absolute join is kept as
             // is.
             return QDir::toNativeSeparators(
                 QDir(QDir::currentPath())
                     .absoluteFilePath(join_paths(string_list(args.value(QLatin1String("paths"))))));
           }),
        op("normalize",
           [](const QJsonObject& args, QString&) -> QJsonValue {
             // Purely textual; the path is not checked on disk.
             return QDir::toNativeSeparators(QDir::cleanPath(args.value(QLatin1String("path")).toString()));
           }),
        op("dirname",
           [](const QJsonObject& args, QString& error) -> QJsonValue {
             const QString p = args.value(QLatin1String("path")).toString();
             const QString cleaned = QDir::cleanPath(p);
             // The parent is the text before the last slash of the cleaned path. "/a/b/" gives
             // "/a" and "/a" gives "/", while "a" has no slash and is refused.
             const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
             if (slash < 0) {
               error = QStringLiteral("the path has no parent: %1").arg(p);
               return {};
             }
             return QDir::toNativeSeparators(slash == 0 ? QStringLiteral("/") : cleaned.left(slash));
           }),
        op("basename",
           [](const QJsonObject& args, QString&) -> QJsonValue {
             QString name = QFileInfo(QDir::cleanPath(args.value(QLatin1String("path")).toString())).fileName();
             const QString ext = args.value(QLatin1String("ext")).toString();
             // ext is removed only as an exact trailing match, e.g. "report.txt" with ".txt" gives
             // "report".
             if (!ext.isEmpty() && name.endsWith(ext)) name.chop(ext.size());
             return name;
           }),
        op("extname",
           [](const QJsonObject& args, QString& error) -> QJsonValue {
             const QString p = args.value(QLatin1String("path")).toString();
             // suffix() is the text after the last dot of the file name, e.g. "archive.tar.gz"
             // gives "gz"; a name with no dot is refused.
             const QString suffix = QFileInfo(p).suffix();
             if (suffix.isEmpty()) {
               error = QStringLiteral("the path has no extension: %1").arg(p);
               return {};
             }
             return suffix;
           }),
        op("is_absolute",
           [](const QJsonObject& args, QString&) -> QJsonValue {
             return QDir::isAbsolutePath(args.value(QLatin1String("path")).toString());
           }),
    };
  }

 private:
  app::App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<app::Plugin> path() { return std::make_unique<PathPlugin>(); }

}  // namespace velmor::plugins
