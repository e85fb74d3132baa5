#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QSystemTrayIcon;
class QMenu;

namespace velmor::app {

class App;

// Shows "main" where it was, at its size, unminimised, raised and focused; nothing without it.
// Used by the tray's icon and menu and by a second start of the profile.
void show_main_window(App& app);

// The tray icon: "Show Window" above "Quit", opened on a right click only; a left click shows
// and focuses "main". Kept by the application for the life of the process.
class Tray : public QObject {
  Q_OBJECT
 public:
  explicit Tray(App& app);
  ~Tray() override;

  // Builds the icon and its menu; the cause of a failure.
  std::optional<QString> build();

  void handle_menu_item(const QString& id);
  QSystemTrayIcon* icon() const { return icon_; }

 private:
  App& app_;
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace velmor::app
