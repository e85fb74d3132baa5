/*
 * Decides device requests from web pages. The three capture features are granted only to an origin
 * with the application's own scheme and host, no port and no user info, and are refused for any
 * other origin. Other features get no decision. grant_media_to_own_pages applies this rule to each
 * permission request of one page.
 */
#include "app/media_permission.hpp"

#include <optional>

#include <QUrl>

#include "assets/scheme_handler.hpp"

namespace velmor::app {

std::optional<QWebEnginePage::PermissionPolicy> media_permission_for(const QUrl& origin, QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture: {
      const bool own = origin.scheme() == QLatin1String(assets::kScheme) &&
                       origin.host() == QLatin1String(assets::kHost) && origin.port() == -1 &&
                       origin.userInfo().isEmpty();
      return own ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser;
    }
    default:
      return std::nullopt;
  }
}

void grant_media_to_own_pages(QWebEnginePage* page) {
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                     // A feature left undecided gets no answer from this handler.
                     if (auto policy = media_permission_for(origin, feature)) page->setFeaturePermission(origin, feature, *policy);
                   });
}

}  // namespace velmor::app
