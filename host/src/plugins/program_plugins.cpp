#include "plugins/plugins.hpp"

namespace velmor::plugins {

std::vector<std::unique_ptr<app::Plugin>> program_plugins() {
  std::vector<std::unique_ptr<app::Plugin>> out;
  out.push_back(window());
  out.push_back(webview());
  out.push_back(path());
  out.push_back(mic_recorder());
  out.push_back(positioner());
  out.push_back(os_info());
  out.push_back(window_state());
  out.push_back(opener());
  out.push_back(notification());
  out.push_back(dialog());
  out.push_back(store());
  // The entry it registers starts the program with this one argument (which the program ignores).
  out.push_back(autostart({QStringLiteral("--minimized")}));
  return out;
}

}  // namespace velmor::plugins
