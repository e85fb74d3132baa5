/*
 * Answers requests on the application's own URL scheme from the embedded asset table and from
 * routes that other code adds. requestStarted decodes the request's path and offers it to each
 * route whose prefix it starts with, in the order they were added, stopping at the first route
 * that takes it. Otherwise resolve looks the path up in the table, decompresses the entry and
 * replies with the content type chosen for its key. The job fails as not found when either step
 * yields nothing.
 */
#include "assets/scheme_handler.hpp"

#include <QBuffer>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace velmor::assets {

QString app_url(const QString& path) {
  QString p = path;
  if (!p.startsWith('/')) p.prepend('/');
  return QStringLiteral("%1://%2%3").arg(QLatin1String(kScheme), QLatin1String(kHost), p);
}

QString asset_path_for(const QUrl& url) { return url.path(QUrl::FullyDecoded); }

void register_app_scheme() {
  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);
}

AppSchemeHandler::AppSchemeHandler(const AssetTable& table, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), table_(table) {}

void AppSchemeHandler::add_route(QString prefix, Route route) {
  std::lock_guard lock(routes_mutex_);
  routes_.emplace_back(std::move(prefix), std::move(route));
}

std::optional<AppSchemeHandler::Reply> AppSchemeHandler::resolve(const QString& path) const {
  const QByteArray key = path.toUtf8();
  const AssetEntry* entry = table_.find(std::string_view(key.constData(), static_cast<std::size_t>(key.size())));
  if (!entry) return std::nullopt;
  auto plain = decompress(*entry);
  if (!plain) return std::nullopt;
  const auto type = content_type_for(entry->key);
  return Reply{QByteArray(type.data(), static_cast<qsizetype>(type.size())),
               QByteArray(plain->data(), static_cast<qsizetype>(plain->size()))};
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QString path = asset_path_for(job->requestUrl());
  {
    std::vector<std::pair<QString, Route>> routes;
    {
      std::lock_guard lock(routes_mutex_);
      // The routes are copied under the lock and run outside it, so a route that calls add_route
      // does not deadlock on the non-recursive mutex, and a slow route does not block other
      // threads.
      routes = routes_;
    }
    for (const auto& [prefix, route] : routes) {
      if (path.startsWith(prefix) && route(path, job)) return;
    }
  }
  auto reply = resolve(path);
  if (!reply) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The buffer is a child of the job, so Qt deletes it with the job once the reply has been read.
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(reply->body));
  buffer->open(QIODevice::ReadOnly);
  job->reply(reply->content_type, buffer);
}

}  // namespace velmor::assets
