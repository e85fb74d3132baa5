#include <QSystemTrayIcon>
#include <QTimer>
#include <QWebEngineView>

#include <iostream>

#include "app/data_files.hpp"
#include "app/profile.hpp"
#include "app/run.hpp"
#include "app/tray.hpp"

#include "prefs/auth_preferences.hpp"
#include "prefs/settings_manager.hpp"

namespace velmor::app {

std::optional<QString> setup_app(App& app) {
  // The profile's data directory is known exactly when the application data folder is.
  if (!app.profile_data_dir()) {
    std::cerr << "Failed to get app data directory: neither the data home nor the home folder is known" << std::endl;
    std::exit(101);
  }
  const auto& profile = app.profile_name();
  const std::filesystem::path& data_dir = *app.profile_data_dir();
  if (profile) {
    std::cout << "Using profile: " << profile->toStdString() << "\n"
              << "Data directory: " << quoted_path(QString::fromStdU16String(data_dir.u16string())).toStdString()
              << std::endl;
  }
  // This process holds the profile's lock: a temporary left beside a store file is from a save
  // that never finished.
  if (app.holds_profile_lock()) {
    for (const auto& stale : stale_store_temporaries(data_dir)) {
      std::error_code ignored;
      std::filesystem::remove(stale, ignored);
    }
  }
  const auto settings_path = data_dir / kSettingsFileName;
  const auto auth_path = data_dir / kAuthPreferencesFileName;
  app.manage(std::make_shared<prefs::AuthPreferencesManager>(auth_path));
  app.manage(std::make_shared<prefs::SettingsManager>(settings_path));
  app.manage(std::make_shared<ProfileState>(ProfileState{profile}));

  install_download_handler(app);

  auto tray = std::make_shared<Tray>(app);
  if (auto error = tray->build()) return *error;
  app.manage(tray);

  // "Start minimized to system tray": the main window stays hidden, its page loading and signing
  // in as usual, until the tray brings it back. Without a tray nothing could, so it shows.
  if (app.state<prefs::SettingsManager>()->get_settings().startup.start_minimized) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      app.keep_hidden_at_start(QStringLiteral("main"));
    } else {
      std::cerr << "Start minimized to system tray is set, but no system tray is available: the main window is shown"
                << std::endl;
    }
  }
  // A later start of this profile shows this process's main window.
  app.on_second_start([&app] { show_main_window(app); });

  // A smoke run ends by itself once the main window has shown its page.
  if (qEnvironmentVariableIsSet("VELMOR_EXIT_AFTER_PAINT")) {
    if (WebWindow* main = app.window(QStringLiteral("main"))) {
      QObject::connect(main, &WebWindow::page_loaded, main, [&app, main](bool ok) {
        QTimer::singleShot(500, main, [&app, main, ok] {
          std::cout << (ok ? "main window painted: " : "main window failed to load: ")
                    << main->view()->title().toStdString() << std::endl;
          app.exit(ok ? 0 : 1);
        });
      });
    }
  }
  return std::nullopt;
}

void hide_main_window_on_close(App& /*app*/, WebWindow& window, WindowEvent& event) {
  if (event.kind == WindowEvent::Kind::CloseRequested && window.label() == QLatin1String("main")) {
    event.prevent_default = true;
    window.hide();
  }
}

}  // namespace velmor::app
