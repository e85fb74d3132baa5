/*
 * Builds the start-up record for the framework: identity strings, the options of the single main
 * window, the development-server switch, the embedded assets, the default icon and the default
 * capability list.
 */
#include "app/context.hpp"

#include "assets/asset_table.hpp"

// Provided by the build: the embedded front end and the default window icon.
const velmor::assets::AssetTable& embedded_web_assets();
// Defined outside this file by the build; only its address is stored, so it must live for the
// whole program.
extern const velmor::app::DefaultIcon velmor_default_window_icon;

namespace velmor::app {

AppIdentity app_identity() {
  return {QStringLiteral("Velmor Messenger"), QStringLiteral(VELMOR_VERSION),
          QStringLiteral("com.pelkamo.velmor-messenger")};
}

WindowOptions main_window_options() {
  WindowOptions main;
  main.label = QStringLiteral("main");
  main.url = QStringLiteral("index.html");
  main.title = app_identity().product_name;
  main.width = 400;
  main.height = 800;
  main.decorations = false;
  main.transparent = true;
  return main;
}

AppContext build_application_context() {
  AppContext ctx;
  ctx.identity = app_identity();
  ctx.windows.push_back(main_window_options());
#ifdef VELMOR_DEV_SERVER
  ctx.build.use_dev_server = true;
#endif
  ctx.assets = &embedded_web_assets();
  ctx.default_icon = &velmor_default_window_icon;
  ctx.capabilities = bridge::default_capabilities();
  return ctx;
}

}  // namespace velmor::app
