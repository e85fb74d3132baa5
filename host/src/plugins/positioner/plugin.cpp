// Window positioner: moves the calling window to a named position of its screen's work area
// (or next to the tray icon).
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QSystemTrayIcon>

#include "app/tray.hpp"
#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

// Names by index; a numeric position picks the entry at that index, e.g. 8 gives "Center".
const char* const kPositions[] = {"TopLeft",    "TopRight",     "BottomLeft",     "BottomRight",      "TopCenter",
                                  "BottomCenter", "LeftCenter", "RightCenter",    "Center",           "TrayLeft",
                                  "TrayRight",  "TrayCenter",   "TrayBottomLeft", "TrayBottomRight", "TrayBottomCenter"};

class PositionerPlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("positioner"); }
  std::optional<QString> build(app::App& app) override {
    app_ = &app;
    return std::nullopt;
  }

  // All held by "positioner:default"; each acts on the calling window.
  std::vector<app::PluginOperation> operations() override {
    auto move = [this](const bridge::CallContext& ctx, const QString&, const QJsonObject& args, bridge::Responder r) {
      // Acts on the window whose page made the call, looked up by its label.
      app::WebWindow* w = app_->window(ctx.label);
      if (!w) return r.reject(QStringLiteral("window not found: %1").arg(ctx.label));
      QString position = args.value(QLatin1String("position")).toString();
      // A number outside the table leaves position as the empty string that toString gives for a
      // number, so it falls to the unknown-position refusal.
      if (args.value(QLatin1String("position")).isDouble()) {
        const int i = args.value(QLatin1String("position")).toInt(-1);
        if (i >= 0 && i < int(std::size(kPositions))) position = QLatin1String(kPositions[i]);
      }
      // Falls back to the primary screen when the window has none.
      QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
      if (!screen) return r.reject(QStringLiteral("no screen to place the window on"));
      // The work area of the screen, placed against the window's frame size.
      const QRect area = screen->availableGeometry();
      const QSize size = w->frameGeometry().size();
      // Edge placements add 1 because QRect::right() is left + width - 1: a 1920x1040 area at the
      // origin with a 400x300 window gives TopRight x = 1919 + 1 - 400 = 1520. Center uses
      // area.center(), which rounds down to (959, 519), so the window lands at (759, 369).
      QPoint p;
      // Tray positions are taken from the tray icon's geometry and are refused when that geometry
      // is unknown or empty.
      if (position.startsWith(QLatin1String("Tray"))) {
        auto tray = app_->state<app::Tray>();
        const QRect icon = tray && tray->icon() ? tray->icon()->geometry() : QRect();
        if (!icon.isValid() || icon.isEmpty()) return r.reject(QStringLiteral("the tray icon's position is unknown"));
        const int cx = icon.center().x() - size.width() / 2;
        const bool bottom = position.startsWith(QLatin1String("TrayBottom"));
        // Bottom variants put the window's top at the icon's bottom edge; the others place the
        // window just above the icon.
        const int y = bottom ? icon.bottom() : icon.top() - size.height();
        // Left puts the window's right edge at the icon's left, Right starts the window at the
        // icon's right edge, and the rest center it on the icon.
        if (position.endsWith(QLatin1String("Left"))) p = QPoint(icon.left() - size.width(), y);
        else if (position.endsWith(QLatin1String("Right"))) p = QPoint(icon.right(), y);
        else p = QPoint(cx, y);
      } else if (position == QLatin1String("TopLeft")) p = area.topLeft();
      else if (position == QLatin1String("TopRight")) p = QPoint(area.right() + 1 - size.width(), area.top());
      else if (position == QLatin1String("BottomLeft")) p = QPoint(area.left(), area.bottom() + 1 - size.height());
      else if (position == QLatin1String("BottomRight")) p = QPoint(area.right() + 1 - size.width(), area.bottom() + 1 - size.height());
      else if (position == QLatin1String("TopCenter")) p = QPoint(area.center().x() - size.width() / 2, area.top());
      else if (position == QLatin1String("BottomCenter")) p = QPoint(area.center().x() - size.width() / 2, area.bottom() + 1 - size.height());
      else if (position == QLatin1String("LeftCenter")) p = QPoint(area.left(), area.center().y() - size.height() / 2);
      else if (position == QLatin1String("RightCenter")) p = QPoint(area.right() + 1 - size.width(), area.center().y() - size.height() / 2);
      else if (position == QLatin1String("Center")) p = area.center() - QPoint(size.width() / 2, size.height() / 2);
      else return r.reject(QStringLiteral("unknown position: %1").arg(position));
      w->move(p);
      r.resolve(QJsonValue::Null);
    };
    const auto own = bridge::WindowAccess::Own;
    // move_window_constrained shares the same handler as move_window.
    return {
        {{QStringLiteral("move_window"), true, own}, move},
        {{QStringLiteral("move_window_constrained"), true, own}, move},
        {{QStringLiteral("set_tray_icon_state"), true, own},
         [](const bridge::CallContext&, const QString&, const QJsonObject&, bridge::Responder r) {
           // Resolves at once without changing anything.
           r.resolve(QJsonValue::Null);
         }},
    };
  }

 private:
  app::App* app_ = nullptr;
};

}  // namespace

std::unique_ptr<app::Plugin> positioner() { return std::make_unique<PositionerPlugin>(); }

}  // namespace velmor::plugins
