// The application builder: collects plug-ins and callbacks, then creates the application
// object, builds the plug-ins, creates the configured windows, runs setup and the event loop.
#include <QApplication>

#include <cstdlib>
#include <variant>
#include <iostream>

#include "app/framework.hpp"
#include "app/profile_claim.hpp"
#include "assets/scheme_handler.hpp"

namespace velmor::app {

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupCallback callback) {
  setup_ = std::move(callback);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventCallback callback) {
  window_listeners_.push_back(std::move(callback));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandCallback callback) {
  commands_ = std::move(callback);
  return *this;
}

namespace {
[[noreturn]] void fail_startup(const QString& text) {
  std::cerr << text.toStdString() << std::endl;
  std::exit(101);
}
}  // namespace

int AppBuilder::run(AppContext context) {
  assets::register_app_scheme();
  // Qt must not read the process arguments: the program has none of its own.
  static int argc = 1;
  static char arg0[] = "velmor-messenger";
  static char* argv[] = {arg0, nullptr};
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(context.identity.product_name);
  QApplication::setApplicationVersion(context.identity.version);
  QApplication::setQuitOnLastWindowClosed(false);

  // Before anything opens the profile's web storage: a profile runs in one process only.
  auto claim = claim_profile(context.identity);
  if (const int* code = std::get_if<int>(&claim)) return *code;
  App app(std::move(context), std::get<ProfileClaim>(std::move(claim)), std::move(plugins_),
          std::move(window_listeners_), std::move(commands_));
  if (auto error = app.build_plugins()) fail_startup(QStringLiteral("error while running application: ") + *error);
  QApplication::setWindowIcon(app.default_icon());

  for (const auto& options : app.context().windows) {
    // Shown once setup has run, which may keep it hidden.
    auto created = app.create_window(options, false);
    if (!created.window) {
      fail_startup(QStringLiteral("error while running application: failed to create window %1: %2")
                       .arg(options.label, created.error));
    }
  }
  if (setup_) {
    if (auto error = setup_(app)) {
      fail_startup(QStringLiteral("error while running application: setup failed: %1").arg(*error));
    }
  }
  app.show_start_windows();
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app.run_exit_work(); });
  const int code = QApplication::exec();
  app.run_exit_work();
  app.finish_tasks(code);
  return code;
}

}  // namespace velmor::app
