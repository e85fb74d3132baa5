#include "app/tray.hpp"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

#include "app/framework.hpp"

namespace velmor::app {

Tray::Tray(App& app) : app_(app) {}

Tray::~Tray() {
  delete icon_;
  delete menu_;
}

std::optional<QString> Tray::build() {
  const QIcon image = app_.default_icon();
  if (image.isNull()) return QStringLiteral("the application has no default window icon");
  menu_ = new QMenu();
  QAction* show = menu_->addAction(QStringLiteral("Show Window"));
  show->setObjectName(QStringLiteral("show"));
  QAction* quit = menu_->addAction(QStringLiteral("Quit"));
  quit->setObjectName(QStringLiteral("quit"));
  connect(show, &QAction::triggered, this, [this] { handle_menu_item(QStringLiteral("show")); });
  connect(quit, &QAction::triggered, this, [this] { handle_menu_item(QStringLiteral("quit")); });

  icon_ = new QSystemTrayIcon(image);
  // The context menu opens on a right click only.
  icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger is the release of the primary button over the icon.
    if (reason == QSystemTrayIcon::Trigger) show_main_window(app_);
  });
  icon_->show();
  return std::nullopt;
}

void Tray::handle_menu_item(const QString& id) {
  if (id == QLatin1String("quit")) {
    app_.exit(0);
  } else if (id == QLatin1String("show")) {
    show_main_window(app_);
  }
}

void show_main_window(App& app) {
  WebWindow* main = app.window(QStringLiteral("main"));
  if (!main) return;
  if (!main->isVisible()) {
    // Mapped again without a position of its own, the window would be placed anew by the window
    // manager: it asks for the place and size it had when it was hidden.
    if (QWindow* handle = main->windowHandle()) handle->setGeometry(handle->geometry());
  }
  if (main->isMinimized()) main->showNormal();
  main->show();
  main->raise();
  main->activateWindow();
}

}  // namespace velmor::app
