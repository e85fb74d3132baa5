// X11 and Wayland offer an application neither a way to keep a window out of screen captures nor a
// per-window frame colour: both requests are answered as not available.
#include <QWidget>

#include "app/platform/window_platform.hpp"

namespace velmor::app::platform {

Outcome set_content_protected(QWidget&, bool enabled) {
  if (!enabled) return {true, {}};
  return {false, QStringLiteral("this window system cannot keep a window out of screen captures")};
}

Outcome set_frame_theme(QWidget&, const std::optional<QString>& theme) {
  if (!theme) return {true, {}};
  return {false, QStringLiteral("the window manager draws the frame in its own theme")};
}

}  // namespace velmor::app::platform
