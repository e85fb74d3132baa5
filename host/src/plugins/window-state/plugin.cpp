// Window-state keeping: size, position and the maximized flag of every window, by label, in
// ".window-state.json" of the application data directory. Restored when a window is created,
// written when a window closes or hides and at exit. The file is shared by every profile's
// process: each write merges this process's windows into what the file holds, under a lock.
// Toasts are not kept: each has a label of its own that no later window reuses.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QGuiApplication>
#include <QLockFile>

#include <set>

#include "app/data_files.hpp"

#include "plugins/plugins.hpp"

namespace velmor::plugins {
namespace {

class WindowStatePlugin final : public app::Plugin {
 public:
  QString name() const override { return QStringLiteral("window-state"); }

  std::optional<QString> build(app::App& app) override {
    if (auto dir = app.app_data_dir()) {
      path_ = QString::fromStdU16String((*dir / app::kWindowStateFileName).u16string());
      state_ = read_file();
    }
    return std::nullopt;
  }

  void window_created(app::WebWindow& w) override {
    if (!persists(w.label())) return;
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
  // Windows whose label comes back (the main window, a contact's conversation, the dialogs).
  static bool persists(const QString& label) { return !label.startsWith(QLatin1String("notification-")); }

  QJsonObject read_file() const {
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  void record(app::WebWindow& w) {
    if (!persists(w.label())) return;
    const bool maximized = w.isMaximized();
    const QRect normal = maximized ? w.normalGeometry() : QRect(w.pos(), w.size());
    QJsonObject entry{{QStringLiteral("width"), normal.width()},
                      {QStringLiteral("height"), normal.height()},
                      {QStringLiteral("x"), normal.x()},
                      {QStringLiteral("y"), normal.y()},
                      {QStringLiteral("maximized"), maximized}};
    if (normal.width() <= 0 || normal.height() <= 0) return;
    state_.insert(w.label(), entry);
    recorded_.insert(w.label());
  }

  // Writes this process's windows over what the file holds now (another process may have
  // written its own windows since), leaving out toasts that older versions kept.
  void write() {
    if (path_.isEmpty() || recorded_.empty()) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    const bool locked = lock.tryLock(2000);
    QJsonObject merged = read_file();
    for (const QString& label : merged.keys()) {
      if (!persists(label)) merged.remove(label);
    }
    for (const QString& label : recorded_) merged.insert(label, state_.value(label));
    QSaveFile f(path_);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(QJsonDocument(merged).toJson(QJsonDocument::Indented));
      f.commit();
    }
    if (locked) lock.unlock();
  }

  QString path_;
  QJsonObject state_;
  std::set<QString> recorded_;
};

}  // namespace

std::unique_ptr<app::Plugin> window_state() { return std::make_unique<WindowStatePlugin>(); }

}  // namespace velmor::plugins
