// Window control and queries for pages ("plugin:window|..."): each acts on the calling window, or
// names another one for the main window's read-only queries; and bare windows.
#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QWindow>

#include "app/window_options.hpp"
#include "plugins/plugins.hpp"
#include "plugins/window/window.hpp"

namespace velmor::plugins {
namespace {

using app::PluginOperation;
using app::WebWindow;
using bridge::CallContext;
using bridge::Responder;
using bridge::WindowAccess;

// The {x, y} and {width, height} shapes that every position and size answer uses.
QJsonObject point(QPoint p) { return {{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}}; }
QJsonObject size(QSize s) { return {{QStringLiteral("width"), s.width()}, {QStringLiteral("height"), s.height()}}; }

// A null screen, such as from `screenAt` outside every screen, is answered as JSON null.
// "workArea" is Qt's available geometry, the part of the screen left after areas the desktop
// reserves.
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

// A command that the window's own state may refuse: `guard` answers the refusal, or nothing.
using Guard = std::optional<QString> (*)(WebWindow&);

std::optional<QString> refuse_unclosable(WebWindow& w) {
  if (w.options().closable) return std::nullopt;
  return QStringLiteral("the window \"%1\" is not closable").arg(w.label());
}

// "destroy" checks only the label: any other window may be destroyed even when it is not closable.
std::optional<QString> refuse_main(WebWindow& w) {
  if (w.label() != QLatin1String("main")) return std::nullopt;
  return QStringLiteral("the main window is never destroyed: closing it hides it");
}

std::optional<QString> refuse_unmaximizable(WebWindow& w) {
  if (w.options().maximizable) return std::nullopt;
  return QStringLiteral("the window \"%1\" is not maximizable").arg(w.label());
}

// Used by both "toggle_maximize" and "internal_toggle_maximize"; the latter differs only in being
// in the default set.
void toggle_maximize(WebWindow& w) {
  if (w.isMaximized()) {
    w.showNormal();
  } else {
    w.showMaximized();
  }
}

// Held by "window:default": what the main window may read of any window, and its drag region's
// double click.
constexpr bool kDefault = true;
// Not in the default set.
constexpr bool kSingle = false;

// Each operation is built by `window_op`, which finds the target window and then runs an action.
// `query`, `command` and `guarded_command` are narrower wrappers over it that fix the default-set
// flag, access level and answer.
class WindowPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("window"); }
  std::optional<QString> build(app::App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  std::vector<PluginOperation> operations() override {
    return {
        guarded_command("close", refuse_unclosable, [](WebWindow& w) { w.close(); }),
        guarded_command("destroy", refuse_main, [](WebWindow& w) { w.destroy_window(); }),
        command("minimize", [](WebWindow& w) { w.showMinimized(); }),
        guarded_command("maximize", refuse_unmaximizable, [](WebWindow& w) { w.showMaximized(); }),
        command("unmaximize", [](WebWindow& w) { w.showNormal(); }),
        guarded_command("toggle_maximize", refuse_unmaximizable, toggle_maximize),
        guarded_command("internal_toggle_maximize", refuse_unmaximizable, toggle_maximize, kDefault),
        command("show",
                [](WebWindow& w) {
                  // Restoring first means "show" brings a minimized window back to its normal size
                  // instead of leaving it minimized.
                  if (w.isMinimized()) w.showNormal();
                  w.show();
                }),
        command("hide", [](WebWindow& w) { w.hide(); }),
        command("set_focus",
                [](WebWindow& w) {
                  // Raises the window in the stacking order, then asks for keyboard focus.
                  w.raise();
                  w.activateWindow();
                }),
        window_op("start_dragging", kSingle, WindowAccess::Own,
                  [](WebWindow& w, const QJsonObject&, const Responder& r) {
                    // `start_system_move` answers whether the window system began a move; a
                    // refusal becomes the rejection below.
                    if (w.start_system_move()) {
                      r.resolve(QJsonValue::Null);
                    } else {
                      r.reject(QStringLiteral("the window system cannot move the window now"));
                    }
                  }),
        window_op("set_size", kSingle, WindowAccess::Own,
                  [](WebWindow& w, const QJsonObject& args, const Responder& r) {
                    const QJsonObject v = args.value(QLatin1String("value")).toObject();
                    // Both fields are checked before anything changes, so a malformed value leaves
                    // the window as it was.
                    if (!v.value(QLatin1String("width")).isDouble() || !v.value(QLatin1String("height")).isDouble()) {
                      r.reject(QStringLiteral("invalid args `value` for command `set_size`: expected {width, height}"));
                      return;
                    }
                    // Sets the inner size, the same size that "inner_size" reports, without the
                    // frame.
                    w.resize(v.value(QLatin1String("width")).toInt(), v.value(QLatin1String("height")).toInt());
                    r.resolve(QJsonValue::Null);
                  }),
        window_op("set_position", kSingle, WindowAccess::Own,
                  [](WebWindow& w, const QJsonObject& args, const Responder& r) {
                    const QJsonObject v = args.value(QLatin1String("value")).toObject();
                    if (!v.value(QLatin1String("x")).isDouble() || !v.value(QLatin1String("y")).isDouble()) {
                      r.reject(QStringLiteral("invalid args `value` for command `set_position`: expected {x, y}"));
                      return;
                    }
                    // QWidget::move places the frame's top-left corner, the point that
                    // "outer_position" reports.
                    w.move(v.value(QLatin1String("x")).toInt(), v.value(QLatin1String("y")).toInt());
                    r.resolve(QJsonValue::Null);
                  }),
        window_op("set_title", kSingle, WindowAccess::Own,
                  [](WebWindow& w, const QJsonObject& args, const Responder& r) {
                    // A missing or non-string "value" sets an empty title.
                    w.setWindowTitle(args.value(QLatin1String("value")).toString());
                    r.resolve(QJsonValue::Null);
                  }),

        query("title", [](WebWindow& w) { return QJsonValue(w.windowTitle()); }),
        query("theme", [](WebWindow& w) { return QJsonValue(w.theme()); }),
        query("scale_factor", [](WebWindow& w) { return QJsonValue(w.devicePixelRatioF()); }),
        query("inner_position", [](WebWindow& w) { return QJsonValue(point(w.mapToGlobal(QPoint(0, 0)))); }),
        query("outer_position", [](WebWindow& w) { return QJsonValue(point(w.frameGeometry().topLeft())); }),
        query("inner_size", [](WebWindow& w) { return QJsonValue(size(w.size())); }),
        query("outer_size", [](WebWindow& w) { return QJsonValue(size(w.frameGeometry().size())); }),
        query("is_focused", [](WebWindow& w) { return QJsonValue(w.isActiveWindow()); }),
        query("is_visible", [](WebWindow& w) { return QJsonValue(w.isVisible()); }),
        query("is_minimized", [](WebWindow& w) { return QJsonValue(w.isMinimized()); }),
        query("is_maximized", [](WebWindow& w) { return QJsonValue(w.isMaximized()); }),
        query("is_fullscreen", [](WebWindow& w) { return QJsonValue(w.isFullScreen()); }),
        query("is_decorated", [](WebWindow& w) { return QJsonValue(w.options().decorations); }),
        query("is_resizable", [](WebWindow& w) { return QJsonValue(w.options().resizable); }),
        query("is_maximizable", [](WebWindow& w) { return QJsonValue(w.options().maximizable); }),
        query("is_minimizable", [](WebWindow& w) { return QJsonValue(w.options().minimizable); }),
        query("is_closable", [](WebWindow& w) { return QJsonValue(w.options().closable); }),
        query("is_enabled", [](WebWindow& w) { return QJsonValue(w.isEnabled()); }),
        query("is_always_on_top", [](WebWindow& w) { return QJsonValue(w.options().always_on_top); }),
        query("current_monitor", [](WebWindow& w) { return monitor(w.screen()); }),
        // Not about the window they name, but they look it up all the same.
        query("cursor_position", [](WebWindow&) { return QJsonValue(point(QCursor::pos())); }, WindowAccess::Own),
        query("primary_monitor", [](WebWindow&) { return monitor(QGuiApplication::primaryScreen()); },
              WindowAccess::Own),
        query(
            "available_monitors",
            [](WebWindow&) {
              // One entry per screen, in the order QGuiApplication lists them.
              QJsonArray out;
              for (QScreen* s : QGuiApplication::screens()) out.append(monitor(s));
              return QJsonValue(out);
            },
            WindowAccess::Own),
        window_op("monitor_from_point", kDefault, WindowAccess::Own,
                  [](WebWindow&, const QJsonObject& args, const Responder& r) {
                    // A missing "x" or "y" reads as 0. A point on no screen answers null.
                    r.resolve(monitor(QGuiApplication::screenAt(
                        QPoint(args.value(QLatin1String("x")).toInt(), args.value(QLatin1String("y")).toInt()))));
                  }),
        {{QStringLiteral("get_all_windows"), kDefault, WindowAccess::List},
         [this](const CallContext&, const QString&, const QJsonObject&, Responder r) {
           // Needs the List access level rather than a named window; it answers the labels in the
           // order `app_->windows()` gives.
           QJsonArray labels;
           for (WebWindow* w : app_->windows()) labels.append(w->label());
           r.resolve(labels);
         }},
        {{QStringLiteral("create"), kSingle, WindowAccess::None},
         [this](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
           // `true` makes it a bare window, whose address is forced to about:blank.
           create_window_for_page(*app_, ctx, args, r, true);
         }},
    };
  }

 private:
  using WindowAction = std::function<void(WebWindow&, const QJsonObject& args, const Responder&)>;

  // The window an operation acts on: the calling window (the bridge refuses a call that names
  // another window, except the main window's read-only queries).
  WebWindow* target_window(const CallContext& ctx, const QJsonObject& args, const Responder& r) const {
    // A string "label" names the target; anything else, including a number, falls back to the
    // caller's own label.
    const QJsonValue label = args.value(QLatin1String("label"));
    const QString wanted = label.isString() ? label.toString() : ctx.label;
    WebWindow* w = app_->window(wanted);
    // The rejection is sent here, so callers only skip the action on null and must not answer
    // again.
    if (!w) r.reject(QStringLiteral("window not found: %1").arg(wanted));
    return w;
  }

  // `access` travels with the operation's name to the bridge, which checks it before the handler
  // runs. The action runs only when the target window exists.
  PluginOperation window_op(const char* op, bool in_default_set, WindowAccess access, WindowAction action) {
    return {{QLatin1String(op), in_default_set, access},
            [this, action](const CallContext& ctx, const QString&, const QJsonObject& args, Responder r) {
              if (WebWindow* w = target_window(ctx, args, r)) action(*w, args, r);
            }};
  }

  // A read-only query of the named window, held by the default set.
  PluginOperation query(const char* op, std::function<QJsonValue(WebWindow&)> query,
                        WindowAccess access = WindowAccess::Query) {
    // Queries are always in the default set. The cursor and monitor queries pass Own instead of
    // the default Query access.
    return window_op(op, kDefault, access,
                     [query](WebWindow& w, const QJsonObject&, const Responder& r) { r.resolve(query(w)); });
  }

  // Plain commands are outside the default set, act only on the caller's own window, and answer
  // null once the command has run.
  PluginOperation command(const char* op, std::function<void(WebWindow&)> command) {
    return window_op(op, kSingle, WindowAccess::Own, [command](WebWindow& w, const QJsonObject&, const Responder& r) {
      command(w);
      r.resolve(QJsonValue::Null);
    });
  }

  // The guard runs first; a refusal rejects the call and leaves the window untouched. Only
  // "internal_toggle_maximize" passes `kDefault`.
  PluginOperation guarded_command(const char* op, Guard guard, std::function<void(WebWindow&)> command,
                                  bool in_default_set = kSingle) {
    return window_op(op, in_default_set, WindowAccess::Own,
                     [guard, command](WebWindow& w, const QJsonObject&, const Responder& r) {
                       if (auto refusal = guard(w)) return r.reject(*refusal);
                       command(w);
                       r.resolve(QJsonValue::Null);
                     });
  }

  app::App* app_ = nullptr;
};

}  // namespace

void create_window_for_page(app::App& app, const CallContext& ctx, const QJsonObject& args, const Responder& r,
                            bool bare) {
  QJsonObject options_json = args.value(QLatin1String("options")).toObject();
  // When "options" is absent or not an object, the arguments themselves are read as the options,
  // for example {label, url}.
  if (!args.value(QLatin1String("options")).isObject()) options_json = args;
  auto parsed = app::window_options_from_json(options_json);
  // The label is read before validation so the error notice can carry it even when creation fails.
  const QString label = options_json.value(QLatin1String("label")).toString();
  QString error;
  // Errors are checked in order: invalid options, then a missing string label, then a refusal from
  // `create_window`.
  if (!parsed.options) {
    error = parsed.error;
  } else if (!options_json.value(QLatin1String("label")).isString()) {
    error = QStringLiteral("a window needs a `label`");
  } else {
    // Overrides any url the options carried, after they were parsed.
    if (bare) parsed.options->url = QStringLiteral("about:blank");
    auto created = app.create_window(*parsed.options);
    if (!created.window) error = created.error;
  }
  const QString caller = ctx.label;
  if (error.isEmpty()) {
    // The notice goes to the calling page before the call is answered, on success and on error
    // alike.
    app.emit_to(caller, QStringLiteral("velmor://created"), bridge::to_json_text(QJsonObject{{QStringLiteral("label"), label}}));
    r.resolve(QJsonValue::Null);
  } else {
    app.emit_to(caller, QStringLiteral("velmor://error"),
                bridge::to_json_text(QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("error"), error}}));
    r.reject(error);
  }
}

std::unique_ptr<app::Plugin> window() { return std::make_unique<WindowPlugin>(); }

}  // namespace velmor::plugins
