#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace velmor::app::platform {

// What the window system did with a display option of a window.
struct Outcome {
  bool applied = false;
  QString detail;  // why not, when not applied
};

// Keeps the window's contents out of screenshots and screen recordings (or lets them in again).
Outcome set_content_protected(QWidget& window, bool enabled);

// Draws the window's own frame and title bar light or dark; without a theme the frame follows the
// system. A frameless window has no frame of its own to draw.
Outcome set_frame_theme(QWidget& window, const std::optional<QString>& theme);

// The system's light or dark preference as far as the window system tells it: "light" or "dark".
QString system_theme();

}  // namespace velmor::app::platform
