// Where the program's files and pages are: the per-user application data folder and the
// address of each page (the application's origin, or the development server).
#include <QUrl>

#include "app/framework.hpp"
#include "app/profile_claim.hpp"
#include "assets/scheme_handler.hpp"

namespace velmor::app {

std::optional<std::filesystem::path> App::app_data_dir() const { return app_data_dir_of(context_.identity); }

QUrl App::page_url(const QString& url) const {
  if (url == QLatin1String("about:blank")) return QUrl(url);
  const QUrl given(url);
  if (given.scheme() == QLatin1String("http") || given.scheme() == QLatin1String("https") ||
      given.scheme() == QLatin1String(assets::kScheme)) {
    return given;
  }
  QString path = url;
  if (!path.startsWith('/')) path.prepend('/');
  if (context_.build.use_dev_server) return QUrl(context_.build.dev_url + path);
  return QUrl(assets::app_url(path));
}

bool App::is_own_origin(const QUrl& url) const {
  if (url.scheme() == QLatin1String(assets::kScheme) && url.host() == QLatin1String(assets::kHost)) return true;
  if (context_.build.use_dev_server) {
    const QUrl dev(context_.build.dev_url);
    return url.scheme() == dev.scheme() && url.host() == dev.host() && url.port() == dev.port();
  }
  return false;
}

}  // namespace velmor::app
