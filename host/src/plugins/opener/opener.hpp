#pragma once

#include <QString>

namespace velmor::plugins {

// The opener's URL scope: "mailto:*", "tel:*", "http://*" and "https://*".
bool url_in_opener_scope(const QString& url);

}  // namespace velmor::plugins
