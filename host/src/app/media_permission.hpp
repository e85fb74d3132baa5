#pragma once

#include <optional>

#include <QWebEnginePage>

class QUrl;

namespace velmor::app {

// What the program answers when a page asks for a device: camera and microphone (for calls and voice clips)
// are granted to the program's own pages and refused to every other origin. Other features are not
// decided here (nullopt).
std::optional<QWebEnginePage::PermissionPolicy> media_permission_for(const QUrl& origin, QWebEnginePage::Feature feature);

// Answers the page's device requests with media_permission_for.
void grant_media_to_own_pages(QWebEnginePage* page);

}  // namespace velmor::app
