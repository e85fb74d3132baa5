// Windows: display affinity for capture protection, the desktop window manager's dark-mode
// attribute for the frame.
#include <QWidget>

#include <windows.h>
#include <dwmapi.h>

#include "app/platform/window_platform.hpp"

namespace velmor::app::platform {
namespace {

// Values documented for SetWindowDisplayAffinity and DwmSetWindowAttribute; older SDKs lack the names.
constexpr DWORD kAffinityNone = 0x00000000;
constexpr DWORD kAffinityMonitor = 0x00000001;
constexpr DWORD kAffinityExcludeFromCapture = 0x00000011;
constexpr DWORD kUseImmersiveDarkMode = 20;

QString last_error_text(const char* what) {
  return QStringLiteral("%1 failed with error %2").arg(QLatin1String(what)).arg(GetLastError());
}

}  // namespace

Outcome set_content_protected(QWidget& window, bool enabled) {
  const HWND hwnd = reinterpret_cast<HWND>(window.winId());
  if (!enabled) {
    if (SetWindowDisplayAffinity(hwnd, kAffinityNone)) return {true, {}};
    return {false, last_error_text("SetWindowDisplayAffinity")};
  }
  // Windows 10 2004 and later leave the window out of captures; older systems show it black there.
  if (SetWindowDisplayAffinity(hwnd, kAffinityExcludeFromCapture)) return {true, {}};
  if (SetWindowDisplayAffinity(hwnd, kAffinityMonitor)) return {true, {}};
  return {false, last_error_text("SetWindowDisplayAffinity")};
}

Outcome set_frame_theme(QWidget& window, const std::optional<QString>& theme) {
  if (!theme) return {true, {}};
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
    return {false, QStringLiteral("a frameless window has no frame to draw")};
  }
  const HWND hwnd = reinterpret_cast<HWND>(window.winId());
  const BOOL dark = *theme == QLatin1String("dark") ? TRUE : FALSE;
  const HRESULT hr = DwmSetWindowAttribute(hwnd, kUseImmersiveDarkMode, &dark, sizeof dark);
  if (SUCCEEDED(hr)) return {true, {}};
  return {false, QStringLiteral("DwmSetWindowAttribute failed with 0x%1").arg(static_cast<unsigned long>(hr), 8, 16, QLatin1Char('0'))};
}

}  // namespace velmor::app::platform
