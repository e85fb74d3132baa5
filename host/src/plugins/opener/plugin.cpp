// URL and file opener: the system's default handler for URLs in scope, the file manager for a
// folder. Every page gets the link click handler.
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "plugins/opener/opener.hpp"
#include "plugins/plugins.hpp"

namespace velmor::plugins {

bool url_in_opener_scope(const QString& url) {
  static const char* const kScope[] = {"mailto:", "tel:", "http://", "https://"};
  for (const char* prefix : kScope) {
    if (url.startsWith(QLatin1String(prefix), Qt::CaseSensitive)) return true;
  }
  return false;
}

namespace {

using bridge::CallContext;
using bridge::Responder;

class OpenerPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("opener"); }

  std::optional<QString> build(app::App&) override { return std::nullopt; }

  // "opener:default" holds opening a URL and revealing a file; opening a folder is granted alone.
  std::vector<app::PluginOperation> operations() override {
    return {
        {{QStringLiteral("open_url"), true},
         [](const CallContext&, const QString&, const QJsonObject& args, Responder r) {
           const QString url = args.value(QLatin1String("url")).toString();
           if (!url_in_opener_scope(url)) {
             return r.reject(QStringLiteral("Not allowed to open url %1: outside the opener's scope").arg(url));
           }
           if (!QDesktopServices::openUrl(QUrl(url))) {
             return r.reject(QStringLiteral("Failed to open url %1: no handler took it").arg(url));
           }
           r.resolve(QJsonValue::Null);
         }},
        // A local folder in the file manager; folders only (never a file or a program).
        {{QStringLiteral("open_path"), false},
         [](const CallContext&, const QString&, const QJsonObject& args, Responder r) {
           const QString path = args.value(QLatin1String("path")).toString();
           const QFileInfo info(path);
           if (path.isEmpty() || !info.isAbsolute() || !info.isDir()) {
             return r.reject(
                 QStringLiteral("Not allowed to open path %1: only an existing folder can be opened").arg(path));
           }
           if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))) {
             return r.reject(QStringLiteral("Failed to open path %1: no file manager took it").arg(path));
           }
           r.resolve(QJsonValue::Null);
         }},
        {{QStringLiteral("reveal_item_in_dir"), true},
         [](const CallContext&, const QString&, const QJsonObject& args, Responder r) {
           const QString path = args.value(QLatin1String("path")).toString();
           const QFileInfo info(path);
           if (!info.exists()) return r.reject(QStringLiteral("Failed to reveal %1: it does not exist").arg(path));
           if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()))) {
             return r.reject(QStringLiteral("Failed to reveal %1: no file manager took it").arg(path));
           }
           r.resolve(QJsonValue::Null);
         }},
    };
  }

  // Open-links-on-click: every page gets the click handler.
  QString guest_script() const override {
    QFile f(QStringLiteral(":/velmor/plugins/opener/guest-opener.js"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

}  // namespace

std::unique_ptr<app::Plugin> opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace velmor::plugins
