/*
 * Registers the operations pages call on windows, on window creation and on paths. window_op finds
 * the target window from an optional `label` argument or from the caller, and rejects when no such
 * window exists. window_query, window_command and guarded_command build on it: the first resolves
 * a value, the second runs a command and resolves null, and the third first lets a guard refuse.
 * path_op rejects when its body sets an error text and resolves the body's value otherwise.
 */
#include "app/platform_ops.hpp"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include "app/framework.hpp"
#include "app/window_options.hpp"

namespace velmor::app {
namespace {

using bridge::CallContext;
using bridge::Responder;

// The window an operation acts on: the calling window (the bridge refuses a call that names
// another window, except the main window's read-only queries).
WebWindow* target_window(App& app, const CallContext& ctx, const QJsonObject& args, const Responder& r) {
  // A `label` that is not a string (missing, null or a number) falls back to the caller's own
  // label, so `{label: 5}` acts on the calling window.
  const QJsonValue label = args.value(QLatin1String("label"));
  const QString wanted = label.isString() ? label.toString() : ctx.label;
  WebWindow* w = app.window(wanted);
  // This rejects through the responder but still returns null, so every caller must check the
  // pointer and must not answer again.
  if (!w) r.reject(QStringLiteral("window not found: %1").arg(wanted));
  return w;
}

QJsonObject point(QPoint p) { return {{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}}; }
QJsonObject size(QSize s) { return {{QStringLiteral("width"), s.width()}, {QStringLiteral("height"), s.height()}}; }

// A screen is described by its full geometry and its work area. A null screen, which screenAt
// gives for a point off every screen, becomes JSON null.
QJsonValue monitor(QScreen* screen) {
  if (!screen) return QJsonValue::Null;
  return QJsonObject{{QStringLiteral("name"), screen->name()},
                     {QStringLiteral("position"), point(screen->geometry().topLeft())},
                     {QStringLiteral("size"), size(screen->geometry().size())},
                     {QStringLiteral("workArea"),
                      QJsonObject{{QStringLiteral("position"), point(screen->availableGeometry().topLeft())},
                                  {QStringLiteral("size"), size(screen->availableGeometry().size())}}},
                     {QStringLiteral("scaleFactor"), screen->devicePixelRatio()}};
}

using WindowAction = std::function<void(WebWindow&, const QJsonObject& args, const Responder&)>;

// The body captures `app` by reference, so the App must outlive the operation. The name argument
// is ignored because each body serves only one name.
void window_op(App& app, const char* op, WindowAction action) {
  app.add_operation(QStringLiteral("plugin:window|") + QLatin1String(op),
                    [&app, action](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
                      if (WebWindow* w = target_window(app, ctx, args, r)) action(*w, args, r);
                    });
}

void window_query(App& app, const char* op, std::function<QJsonValue(WebWindow&)> query) {
  window_op(app, op, [query](WebWindow& w, const QJsonObject&, const Responder& r) { r.resolve(query(w)); });
}

// A command that cannot be refused resolves null once it has run; how the window system handled
// the request is not reported.
void window_command(App& app, const char* op, std::function<void(WebWindow&)> command) {
  window_op(app, op, [command](WebWindow& w, const QJsonObject&, const Responder& r) {
    command(w);
    r.resolve(QJsonValue::Null);
  });
}

// A command that the window's own state may refuse: `guard` answers the refusal, or nothing.
using Guard = std::optional<QString> (*)(WebWindow&);
// Guard is a plain function pointer, so each guard is a free function with no captured state. A
// refusal rejects before the command runs: `close` on a window whose closable option is false
// never calls close().
void guarded_command(App& app, const char* op, Guard guard, std::function<void(WebWindow&)> command) {
  window_op(app, op, [guard, command](WebWindow& w, const QJsonObject&, const Responder& r) {
    if (auto refusal = guard(w)) return r.reject(*refusal);
    command(w);
    r.resolve(QJsonValue::Null);
  });
}

std::optional<QString> refuse_unclosable(WebWindow& w) {
  if (w.options().closable) return std::nullopt;
  return QStringLiteral("the window \"%1\" is not closable").arg(w.label());
}

// Only the window labelled exactly "main" is refused; `destroy` on any other label proceeds.
std::optional<QString> refuse_main(WebWindow& w) {
  if (w.label() != QLatin1String("main")) return std::nullopt;
  return QStringLiteral("the main window is never destroyed: closing it hides it");
}

std::optional<QString> refuse_unmaximizable(WebWindow& w) {
  if (w.options().maximizable) return std::nullopt;
  return QStringLiteral("the window \"%1\" is not maximizable").arg(w.label());
}

// The choice follows the state at call time: a maximized window returns to normal, and any other
// window, a minimized one included, is maximized.
void toggle_maximize(WebWindow& w) {
  if (w.isMaximized()) {
    w.showNormal();
  } else {
    w.showMaximized();
  }
}

// Creates a window with a page for the calling page and sends that page the one-time notice
// "velmor://created" ({label}) or "velmor://error" ({label, error}).
// A bare window (`bare`) shows no page of the program: its address is always about:blank.
void create_window_op(App& app, const CallContext& ctx, const QJsonObject& args, const Responder& r, bool bare) {
  // Options can come nested under `options` or, when that is not an object, as the arguments
  // themselves: {options: {label: "a"}} and {label: "a"} both give the label "a".
  QJsonObject options_json = args.value(QLatin1String("options")).toObject();
  if (!args.value(QLatin1String("options")).isObject()) options_json = args;
  auto parsed = window_options_from_json(options_json);
  // The label is read before validation so the notice can name it even when parsing failed; a
  // label that is not a string gives an empty text here.
  const QString label = options_json.value(QLatin1String("label")).toString();
  QString error;
  if (!parsed.options) {
    error = parsed.error;
  } else if (!options_json.value(QLatin1String("label")).isString()) {
    error = QStringLiteral("a window needs a `label`");
  } else {
    // This replaces any `url` the options carried.
    if (bare) parsed.options->url = QStringLiteral("about:blank");
    auto created = app.create_window(*parsed.options);
    if (!created.window) error = created.error;
  }
  // The notice goes to the calling window, not to the new one, and is sent before the call's own
  // answer. On failure the event and the rejection carry the same error text.
  const QString caller = ctx.label;
  if (error.isEmpty()) {
    app.emit_to(caller, QStringLiteral("velmor://created"), bridge::to_json_text(QJsonObject{{QStringLiteral("label"), label}}));
    r.resolve(QJsonValue::Null);
  } else {
    app.emit_to(caller, QStringLiteral("velmor://error"),
                bridge::to_json_text(QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("error"), error}}));
    r.reject(error);
  }
}

// ---- paths ----

std::optional<QString> standard_dir(App& app, const QString& name) {
  // writableLocation gives an empty text when the system has no such folder. resolve_directory
  // rejects that case just as it rejects an unknown name.
  auto loc = [](QStandardPaths::StandardLocation l) { return QStandardPaths::writableLocation(l); };
  // This is also empty when the application data folder is unknown.
  auto app_dir = [&app]() -> QString {
    auto d = app.app_data_dir();
    return d ? QString::fromStdString(d->string()) : QString();
  };
  if (name == QLatin1String("Home")) return QDir::homePath();
  if (name == QLatin1String("Download")) return loc(QStandardPaths::DownloadLocation);
  if (name == QLatin1String("Desktop")) return loc(QStandardPaths::DesktopLocation);
  if (name == QLatin1String("Document")) return loc(QStandardPaths::DocumentsLocation);
  if (name == QLatin1String("Picture")) return loc(QStandardPaths::PicturesLocation);
  if (name == QLatin1String("Audio")) return loc(QStandardPaths::MusicLocation);
  if (name == QLatin1String("Video")) return loc(QStandardPaths::MoviesLocation);
  if (name == QLatin1String("Temp")) return QDir::tempPath();
  if (name == QLatin1String("Cache")) return loc(QStandardPaths::GenericCacheLocation);
  if (name == QLatin1String("Config")) return loc(QStandardPaths::GenericConfigLocation);
  if (name == QLatin1String("Data")) return loc(QStandardPaths::GenericDataLocation);
  // All three application folder names map to the same application data folder.
  if (name == QLatin1String("AppData") || name == QLatin1String("AppLocalData") || name == QLatin1String("AppConfig")) {
    return app_dir();
  }
  return std::nullopt;
}

QStringList string_list(const QJsonValue& v) {
  QStringList out;
  // Items that are not strings become empty texts, which join_paths then skips.
  for (const auto& item : v.toArray()) out << item.toString();
  return out;
}

// Parts are joined left to right, and an absolute part restarts the result. For example, ["a",
// "/b", "c"] gives "/b/c" and ["a", "b/", "c"] gives "a/b/c" before separators are made native.
QString join_paths(const QStringList& parts) {
  QString out;
  for (const auto& p : parts) {
    if (p.isEmpty()) continue;
    if (out.isEmpty() || QDir::isAbsolutePath(p)) {
      out = p;
    } else {
      out = out.endsWith(QLatin1Char('/')) ? out + p : out + QLatin1Char('/') + p;
    }
  }
  // cleanPath removes doubled separators and resolves . and .. segments, so "a/./b/../c" becomes
  // "a/c".
  return QDir::toNativeSeparators(QDir::cleanPath(out));
}

// An error text set by the body decides the outcome whatever value the body returned, so a failing
// body can return an empty value.
void path_op(App& app, const char* op, std::function<QJsonValue(const QJsonObject&, QString& error)> fn) {
  app.add_operation(QStringLiteral("plugin:path|") + QLatin1String(op),
                    [fn](const CallContext&, const QString&, const QJsonObject& args, Responder r) {
                      QString error;
                      const QJsonValue v = fn(args, error);
                      if (!error.isEmpty()) {
                        r.reject(error);
                      } else {
                        r.resolve(v);
                      }
                    });
}

}  // namespace

// Each operation is added under a name of the form plugin:<component>|<operation>. toggle_maximize
// and internal_toggle_maximize share the same guard and body.
void register_platform_operations(App& app) {
  // close checks the closable option, while destroy checks only for the main window; each guard
  // applies to its own operation.
  guarded_command(app, "close", refuse_unclosable, [](WebWindow& w) { w.close(); });
  guarded_command(app, "destroy", refuse_main, [](WebWindow& w) { w.destroy_window(); });
  window_command(app, "minimize", [](WebWindow& w) { w.showMinimized(); });
  guarded_command(app, "maximize", refuse_unmaximizable, [](WebWindow& w) { w.showMaximized(); });
  window_command(app, "unmaximize", [](WebWindow& w) { w.showNormal(); });
  guarded_command(app, "toggle_maximize", refuse_unmaximizable, toggle_maximize);
  guarded_command(app, "internal_toggle_maximize", refuse_unmaximizable, toggle_maximize);
  // A minimized window is first restored to its normal state and then made visible.
  window_command(app, "show", [](WebWindow& w) {
    if (w.isMinimized()) w.showNormal();
    w.show();
  });
  window_command(app, "hide", [](WebWindow& w) { w.hide(); });
  // raise puts the window above the others and activateWindow asks for keyboard focus. The window
  // system may decline the activation.
  window_command(app, "set_focus", [](WebWindow& w) {
    w.raise();
    w.activateWindow();
  });
  // The boolean from start_system_move decides between resolving and rejecting.
  window_op(app, "start_dragging", [](WebWindow& w, const QJsonObject&, const Responder& r) {
    if (w.start_system_move()) {
      r.resolve(QJsonValue::Null);
    } else {
      r.reject(QStringLiteral("the window system cannot move the window now"));
    }
  });
  window_op(app, "set_size", [](WebWindow& w, const QJsonObject& args, const Responder& r) {
    const QJsonObject v = args.value(QLatin1String("value")).toObject();
    // Any JSON number passes this check. QJsonValue::toInt returns the number only when it is
    // whole and returns 0 otherwise, so {width: 800, height: 600} resizes to 800×600 while a
    // fractional value becomes 0.
    if (!v.value(QLatin1String("width")).isDouble() || !v.value(QLatin1String("height")).isDouble()) {
      r.reject(QStringLiteral("invalid args `value` for command `set_size`: expected {width, height}"));
      return;
    }
    // resize sets the size without the frame, the same measure that inner_size reports.
    w.resize(v.value(QLatin1String("width")).toInt(), v.value(QLatin1String("height")).toInt());
    r.resolve(QJsonValue::Null);
  });
  window_op(app, "set_position", [](WebWindow& w, const QJsonObject& args, const Responder& r) {
    const QJsonObject v = args.value(QLatin1String("value")).toObject();
    if (!v.value(QLatin1String("x")).isDouble() || !v.value(QLatin1String("y")).isDouble()) {
      r.reject(QStringLiteral("invalid args `value` for command `set_position`: expected {x, y}"));
      return;
    }
    // move places the top-left corner of the frame, matching what outer_position reports rather
    // than inner_position.
    w.move(v.value(QLatin1String("x")).toInt(), v.value(QLatin1String("y")).toInt());
    r.resolve(QJsonValue::Null);
  });
  // A missing value, or one that is not a string, sets an empty title.
  window_op(app, "set_title", [](WebWindow& w, const QJsonObject& args, const Responder& r) {
    w.setWindowTitle(args.value(QLatin1String("value")).toString());
    r.resolve(QJsonValue::Null);
  });

  window_query(app, "title", [](WebWindow& w) { return QJsonValue(w.windowTitle()); });
  window_query(app, "theme", [](WebWindow& w) { return QJsonValue(w.theme()); });
  window_query(app, "scale_factor", [](WebWindow& w) { return QJsonValue(w.devicePixelRatioF()); });
  // The inner position is the content's top-left corner on the screen, found by mapping the
  // widget's origin to global coordinates. The outer queries use frameGeometry, which includes the
  // frame.
  window_query(app, "inner_position", [](WebWindow& w) { return QJsonValue(point(w.mapToGlobal(QPoint(0, 0)))); });
  window_query(app, "outer_position", [](WebWindow& w) { return QJsonValue(point(w.frameGeometry().topLeft())); });
  window_query(app, "inner_size", [](WebWindow& w) { return QJsonValue(size(w.size())); });
  window_query(app, "outer_size", [](WebWindow& w) { return QJsonValue(size(w.frameGeometry().size())); });
  window_query(app, "is_focused", [](WebWindow& w) { return QJsonValue(w.isActiveWindow()); });
  window_query(app, "is_visible", [](WebWindow& w) { return QJsonValue(w.isVisible()); });
  window_query(app, "is_minimized", [](WebWindow& w) { return QJsonValue(w.isMinimized()); });
  window_query(app, "is_maximized", [](WebWindow& w) { return QJsonValue(w.isMaximized()); });
  window_query(app, "is_fullscreen", [](WebWindow& w) { return QJsonValue(w.isFullScreen()); });
  // These queries report the options the window was created with, not a state read back from the
  // window system.
  window_query(app, "is_decorated", [](WebWindow& w) { return QJsonValue(w.options().decorations); });
  window_query(app, "is_resizable", [](WebWindow& w) { return QJsonValue(w.options().resizable); });
  window_query(app, "is_maximizable", [](WebWindow& w) { return QJsonValue(w.options().maximizable); });
  window_query(app, "is_minimizable", [](WebWindow& w) { return QJsonValue(w.options().minimizable); });
  window_query(app, "is_closable", [](WebWindow& w) { return QJsonValue(w.options().closable); });
  window_query(app, "is_enabled", [](WebWindow& w) { return QJsonValue(w.isEnabled()); });
  window_query(app, "is_always_on_top", [](WebWindow& w) { return QJsonValue(w.options().always_on_top); });
  window_query(app, "current_monitor", [](WebWindow& w) { return monitor(w.screen()); });
  // cursor_position and the monitor queries still resolve a target window, so they reject when the
  // named window does not exist even though they never use it.
  window_query(app, "cursor_position", [](WebWindow&) { return QJsonValue(point(QCursor::pos())); });
  window_query(app, "primary_monitor", [](WebWindow&) { return monitor(QGuiApplication::primaryScreen()); });
  window_query(app, "available_monitors", [](WebWindow&) {
    QJsonArray out;
    for (QScreen* s : QGuiApplication::screens()) out.append(monitor(s));
    return QJsonValue(out);
  });
  // Missing coordinates count as 0, and a point off every screen resolves null.
  window_op(app, "monitor_from_point", [](WebWindow&, const QJsonObject& args, const Responder& r) {
    r.resolve(monitor(QGuiApplication::screenAt(
        QPoint(args.value(QLatin1String("x")).toInt(), args.value(QLatin1String("y")).toInt()))));
  });
  // Listing labels needs no target window, so this operation is registered directly and answers
  // any caller.
  app.add_operation(QStringLiteral("plugin:window|get_all_windows"),
                    [&app](const CallContext&, const QString&, const QJsonObject&, Responder r) {
                      QJsonArray labels;
                      for (WebWindow* w : app.windows()) labels.append(w->label());
                      r.resolve(labels);
                    });

  // Both creation operations share create_window_op; only window|create forces the bare
  // about:blank address.
  app.add_operation(QStringLiteral("plugin:webview|create_webview_window"),
                    [&app](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
                      create_window_op(app, ctx, args, r, false);
                    });
  app.add_operation(QStringLiteral("plugin:window|create"),
                    [&app](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
                      create_window_op(app, ctx, args, r, true);
                    });

  // An unknown name and a folder the system does not provide both reject with the same text.
  path_op(app, "resolve_directory", [&app](const QJsonObject& args, QString& error) -> QJsonValue {
    const QString name = args.value(QLatin1String("directory")).toString();
    auto dir = standard_dir(app, name);
    if (!dir || dir->isEmpty()) {
      error = QStringLiteral("unknown or unavailable folder: %1").arg(name);
      return {};
    }
    return QDir::toNativeSeparators(*dir);
  });
  path_op(app, "join", [](const QJsonObject& args, QString&) -> QJsonValue {
    return join_paths(string_list(args.value(QLatin1String("paths"))));
  });
  // A relative result is resolved against the process's current directory at the time of the call.
  path_op(app, "resolve", [](const QJsonObject& args, QString&) -> QJsonValue {
    return QDir::toNativeSeparators(QDir(QDir::currentPath()).absoluteFilePath(join_paths(string_list(args.value(QLatin1String("paths"))))));
  });
  path_op(app, "normalize", [](const QJsonObject& args, QString&) -> QJsonValue {
    return QDir::toNativeSeparators(QDir::cleanPath(args.value(QLatin1String("path")).toString()));
  });
  // This returns the parent of the cleaned path: "/a/b/" cleans to "/a/b" and gives "/a", "/a"
  // gives "/", and "a" has no slash and is refused.
  path_op(app, "dirname", [](const QJsonObject& args, QString& error) -> QJsonValue {
    const QString p = args.value(QLatin1String("path")).toString();
    const QString cleaned = QDir::cleanPath(p);
    const int slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
      error = QStringLiteral("the path has no parent: %1").arg(p);
      return {};
    }
    return QDir::toNativeSeparators(slash == 0 ? QStringLiteral("/") : cleaned.left(slash));
  });
  path_op(app, "basename", [](const QJsonObject& args, QString&) -> QJsonValue {
    // The extension is removed by a plain suffix match: "a/file.txt" with ext ".txt" gives "file",
    // and with ext "txt" it gives "file.".
    QString name = QFileInfo(QDir::cleanPath(args.value(QLatin1String("path")).toString())).fileName();
    const QString ext = args.value(QLatin1String("ext")).toString();
    if (!ext.isEmpty() && name.endsWith(ext)) name.chop(ext.size());
    return name;
  });
  path_op(app, "extname", [](const QJsonObject& args, QString& error) -> QJsonValue {
    const QString p = args.value(QLatin1String("path")).toString();
    // suffix is the text after the last dot of the file name, without the dot, so "a/b.tar.gz"
    // gives "gz". A name with no dot is refused.
    const QString suffix = QFileInfo(p).suffix();
    if (suffix.isEmpty()) {
      error = QStringLiteral("the path has no extension: %1").arg(p);
      return {};
    }
    return suffix;
  });
  path_op(app, "is_absolute", [](const QJsonObject& args, QString&) -> QJsonValue {
    // The host platform's rules decide the answer: "/a" is absolute on Unix, and drive paths such
    // as "C:/a" are absolute on Windows.
    return QDir::isAbsolutePath(args.value(QLatin1String("path")).toString());
  });
}

}  // namespace velmor::app
