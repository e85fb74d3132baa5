#include <QTimer>
#include <QWebEngineView>

#include <iostream>

#include "app/run.hpp"

namespace velmor::app {

std::optional<QString> setup_app(App& app) {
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
