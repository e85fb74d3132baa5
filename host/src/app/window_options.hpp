#pragma once

#include <QColor>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velmor::app {

// The window record shared by the main window, the windows pages open and conversation windows.
// Options a record does not give keep these defaults.
struct WindowOptions {
  QString label;
  QString url = QStringLiteral("index.html");
  QString title = QStringLiteral("Velmor Messenger window");
  double width = 800;
  double height = 600;
  std::optional<double> x, y;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  std::optional<QColor> background_color;
  std::optional<QString> theme;  // "light" or "dark"
};

// Reads the camelCase option keys of a page's window request. Unknown keys are ignored; a key
// with a value of the wrong type is an error naming the key.
struct WindowOptionsResult {
  std::optional<WindowOptions> options;
  QString error;
};
WindowOptionsResult window_options_from_json(const QJsonObject& json);

// Window labels: letters, digits and '-', '/', ':', '_' only, never empty.
bool is_valid_window_label(const QString& label);

}  // namespace velmor::app
