#include <QGuiApplication>
#include <QPalette>

#include "app/platform/window_platform.hpp"

namespace velmor::app::platform {

// Qt 6.4 has no colour-scheme hint of its own; the platform theme's palette tells light from dark.
QString system_theme() {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness()
             ? QStringLiteral("dark")
             : QStringLiteral("light");
}

}  // namespace velmor::app::platform
