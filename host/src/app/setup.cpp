#include <QTimer>
#include <QWebEngineView>

#include <iostream>

#include "app/profile.hpp"
#include "app/run.hpp"
#include "app/tray.hpp"

#if defined(VELMOR_HAVE_PREFS)
#include "prefs/auth_preferences.hpp"
#include "prefs/settings_manager.hpp"
#endif

namespace velmor::app {

std::optional<QString> setup_app(App& app) {
  const auto app_dir = app.app_data_dir();
  if (!app_dir) {
    std::cerr << "Failed to get app data directory: neither the data home nor the home folder is known" << std::endl;
    std::exit(101);
  }
  const auto profile = profile_name_from_environment();
  const std::filesystem::path data_dir = profile_data_dir(*app_dir, profile);
  if (profile) {
    std::cout << "Using profile: " << profile->toStdString() << "\n"
              << "Data directory: " << quoted_path(QString::fromStdU16String(data_dir.u16string())).toStdString()
              << std::endl;
  }
  [[maybe_unused]] const auto settings_path = data_dir / "settings.json";
  [[maybe_unused]] const auto auth_path = data_dir / "auth_preferences.json";
#if defined(VELMOR_HAVE_PREFS)
  app.manage(std::make_shared<prefs::AuthPreferencesManager>(auth_path));
  app.manage(std::make_shared<prefs::SettingsManager>(settings_path));
#endif
  app.manage(std::make_shared<ProfileState>(ProfileState{profile}));

  auto tray = std::make_shared<Tray>(app);
  if (auto error = tray->build()) return *error;
  app.manage(tray);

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
