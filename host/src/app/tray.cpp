#include "app/tray.hpp"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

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
    if (reason == QSystemTrayIcon::Trigger) show_main_window();
  });
  icon_->show();
  return std::nullopt;
}

void Tray::handle_menu_item(const QString& id) {
  if (id == QLatin1String("quit")) {
    app_.exit(0);
  } else if (id == QLatin1String("show")) {
    show_main_window();
  }
}

void Tray::show_main_window() {
  WebWindow* main = app_.window(QStringLiteral("main"));
  if (!main) return;
  if (main->isMinimized()) main->showNormal();
  main->show();
  main->raise();
  main->activateWindow();
}

}  // namespace velmor::app
