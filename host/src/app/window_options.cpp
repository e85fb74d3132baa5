/*
 * Turns a page's JSON window request into WindowOptions, and checks window labels.
 * window_options_from_json starts from the struct's defaults and runs a Reader over each known
 * camelCase key. An absent or null key keeps its default, and a value of the wrong type records an
 * error. Reader keeps only the first error, so the message names the first bad key in reading
 * order. Any error makes the whole result empty rather than partly filled.
 */
#include "app/window_options.hpp"

#include <QJsonArray>

namespace velmor::app {
namespace {

// Holds a reference to the request, so it must not outlive it; error stays empty until the first
// failure.
struct Reader {
  const QJsonObject& json;
  QString error;

  // A null value counts as absent, so `"x": null` keeps the default.
  bool present(const char* key) const { return json.contains(QLatin1String(key)) && !json[QLatin1String(key)].isNull(); }

  void fail(const char* key, const char* expected) {
    // Later failures are dropped: a bad "width" followed by a bad "theme" reports only width.
    if (error.isEmpty()) error = QStringLiteral("invalid window option `%1`: expected %2").arg(QLatin1String(key), QLatin1String(expected));
  }
  void boolean(const char* key, bool& out) {
    if (!present(key)) return;
    const auto v = json[QLatin1String(key)];
    if (!v.isBool()) return fail(key, "a boolean");
    out = v.toBool();
  }
  void number(const char* key, double& out) {
    if (!present(key)) return;
    const auto v = json[QLatin1String(key)];
    if (!v.isDouble()) return fail(key, "a number");
    out = v.toDouble();
  }
  // Goes through the plain overload so the type check is shared; the optional is set only while no
  // error has been recorded.
  void number(const char* key, std::optional<double>& out) {
    double d = 0;
    if (!present(key)) return;
    number(key, d);
    if (error.isEmpty()) out = d;
  }
  void text(const char* key, QString& out) {
    if (!present(key)) return;
    const auto v = json[QLatin1String(key)];
    if (!v.isString()) return fail(key, "a string");
    out = v.toString();
  }
};

}  // namespace

bool is_valid_window_label(const QString& label) {
  if (label.isEmpty()) return false;
  for (const QChar c : label) {
    // Compares UTF-16 code units against ASCII ranges, so a non-ASCII letter such as 'é' is
    // rejected.
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                    u == '/' || u == ':' || u == '_';
    if (!ok) return false;
  }
  return true;
}

WindowOptionsResult window_options_from_json(const QJsonObject& json) {
  WindowOptions o;
  Reader r{json, {}};
  r.text("label", o.label);
  r.text("url", o.url);
  r.text("title", o.title);
  r.number("width", o.width);
  r.number("height", o.height);
  r.number("x", o.x);
  r.number("y", o.y);
  r.number("minWidth", o.min_width);
  r.number("minHeight", o.min_height);
  r.number("maxWidth", o.max_width);
  r.number("maxHeight", o.max_height);
  r.boolean("center", o.center);
  r.boolean("decorations", o.decorations);
  r.boolean("transparent", o.transparent);
  r.boolean("shadow", o.shadow);
  r.boolean("resizable", o.resizable);
  r.boolean("maximizable", o.maximizable);
  r.boolean("minimizable", o.minimizable);
  r.boolean("closable", o.closable);
  r.boolean("visible", o.visible);
  r.boolean("focus", o.focus);
  r.boolean("focusable", o.focusable);
  r.boolean("maximized", o.maximized);
  r.boolean("fullscreen", o.fullscreen);
  r.boolean("alwaysOnTop", o.always_on_top);
  r.boolean("alwaysOnBottom", o.always_on_bottom);
  r.boolean("skipTaskbar", o.skip_taskbar);
  r.boolean("contentProtected", o.content_protected);
  r.boolean("dragDropEnabled", o.drag_drop_enabled);
  r.boolean("incognito", o.incognito);
  r.boolean("zoomHotkeysEnabled", o.zoom_hotkeys_enabled);
  r.boolean("javascriptDisabled", o.javascript_disabled);
  if (r.present("theme")) {
    QString theme;
    r.text("theme", theme);
    // Only checked when the string read succeeded, so a non-string theme reports "a string"
    // instead of this message.
    if (r.error.isEmpty() && theme != QLatin1String("light") && theme != QLatin1String("dark")) {
      r.fail("theme", "\"light\" or \"dark\"");
    }
    if (r.error.isEmpty()) o.theme = theme;
  }
  if (r.present("backgroundColor")) {
    const auto v = json[QLatin1String("backgroundColor")];
    const auto a = v.toArray();
    if (!v.isArray() || (a.size() != 3 && a.size() != 4)) {
      r.fail("backgroundColor", "an array of 3 or 4 numbers from 0 to 255");
    } else {
      // Alpha defaults to 255: [255, 128, 0] becomes the opaque QColor(255, 128, 0, 255).
      int c[4] = {0, 0, 0, 255};
      for (qsizetype i = 0; i < a.size(); ++i) {
        // A non-number becomes -1 and fails the range check; in-range fractions are truncated, so
        // 12.7 gives 12.
        const double d = a[i].toDouble(-1);
        if (!a[i].isDouble() || d < 0 || d > 255) r.fail("backgroundColor", "an array of 3 or 4 numbers from 0 to 255");
        c[i] = static_cast<int>(d);
      }
      if (r.error.isEmpty()) o.background_color = QColor(c[0], c[1], c[2], c[3]);
    }
  }
  if (!r.error.isEmpty()) return {std::nullopt, r.error};
  return {std::move(o), {}};
}

}  // namespace velmor::app
