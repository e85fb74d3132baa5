#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <mutex>
#include <vector>

#include "assets/asset_table.hpp"

class QWebEngineUrlRequestJob;
class QUrl;

namespace velmor::assets {

// The application's own origin: "app://localhost/<path>".
inline constexpr char kScheme[] = "app";
inline constexpr char kHost[] = "localhost";
QString app_url(const QString& path);

// The table key a request names: its path, without query and fragment.
QString asset_path_for(const QUrl& url);

// Registers the scheme with the web engine; must run before the application object exists.
void register_app_scheme();

// Serves the embedded table on the application's scheme. Paths are looked up without their
// query and fragment; an unknown path fails the request as not found. Other parts of the host
// can add routes for paths under a prefix (for example the one-time blob addresses).
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  // A route answers true when it took the request (it must reply or fail the job itself).
  using Route = std::function<bool(const QString& path, QWebEngineUrlRequestJob* job)>;

  explicit AppSchemeHandler(const AssetTable& table, QObject* parent = nullptr);

  void add_route(QString prefix, Route route);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // What a path serves: content type and body, or nothing when not found.
  struct Reply {
    QByteArray content_type;
    QByteArray body;
  };
  std::optional<Reply> resolve(const QString& path) const;

 private:
  const AssetTable& table_;
  mutable std::mutex routes_mutex_;
  std::vector<std::pair<QString, Route>> routes_;
};

}  // namespace velmor::assets
