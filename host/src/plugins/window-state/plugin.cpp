// Window-state keeping: size, position and the maximized flag of every window, by label, in
// ".window-state.json" of the application data directory. Restored when a window is created,
// written when a window closes or hides and at exit.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QGuiApplication>

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class WindowStatePlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("window-state"); }

  std::optional<QString> build(app::App& app) override {
    if (auto dir = app.app_data_dir()) {
      path_ = QString::fromStdString((*dir / ".window-state.json").string());
      QFile f(path_);
      if (f.open(QIODevice::ReadOnly)) state_ = QJsonDocument::fromJson(f.readAll()).object();
    }
    return std::nullopt;
  }

  void window_created(app::WebWindow& w) override {
    const QJsonObject saved = state_.value(w.label()).toObject();
    if (saved.isEmpty()) return;
    const int width = saved.value(QLatin1String("width")).toInt(0);
    const int height = saved.value(QLatin1String("height")).toInt(0);
    if (width > 0 && height > 0 && w.options().resizable) w.resize(width, height);
    if (saved.contains(QLatin1String("x")) && saved.contains(QLatin1String("y"))) {
      const QPoint pos(saved.value(QLatin1String("x")).toInt(), saved.value(QLatin1String("y")).toInt());
      // Only onto a screen that still exists.
      if (QGuiApplication::screenAt(pos + QPoint(10, 10))) w.move(pos);
    }
    if (saved.value(QLatin1String("maximized")).toBool() && w.options().maximizable) {
      w.setWindowState(w.windowState() | Qt::WindowMaximized);
    }
  }

  void window_event(app::App&, app::WebWindow& w, const app::WindowEvent& event) override {
    using Kind = app::WindowEvent::Kind;
    if (event.kind == Kind::Destroyed || event.kind == Kind::Hidden) {
      record(w);
      write();
    }
  }

  void exiting(app::App& app) override {
    for (app::WebWindow* w : app.windows()) {
      if (w->isVisible()) record(*w);
    }
    write();
  }

 private:
  void record(app::WebWindow& w) {
    const bool maximized = w.isMaximized();
    const QRect normal = maximized ? w.normalGeometry() : QRect(w.pos(), w.size());
    QJsonObject entry{{QStringLiteral("width"), normal.width()},
                      {QStringLiteral("height"), normal.height()},
                      {QStringLiteral("x"), normal.x()},
                      {QStringLiteral("y"), normal.y()},
                      {QStringLiteral("maximized"), maximized}};
    if (normal.width() <= 0 || normal.height() <= 0) return;
    state_.insert(w.label(), entry);
  }

  void write() {
    if (path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QJsonDocument(state_).toJson(QJsonDocument::Indented));
    f.commit();
  }

  QString path_;
  QJsonObject state_;
};

}  // namespace

std::unique_ptr<app::Plugin> window_state() { return std::make_unique<WindowStatePlugin>(); }

}  // namespace velmor::plugins
