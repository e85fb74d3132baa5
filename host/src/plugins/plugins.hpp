#pragma once

#include <memory>
#include <vector>

#include "app/framework.hpp"

// The framework plug-ins, one folder each. The run step adds them in a fixed order.
namespace velmor::plugins {

// The program's plug-ins, built with their settings, in registration order.
std::vector<std::unique_ptr<app::Plugin>> program_plugins();

// Window control and queries, windows with a page, path resolution.
std::unique_ptr<app::Plugin> window();
std::unique_ptr<app::Plugin> webview();
std::unique_ptr<app::Plugin> path();

std::unique_ptr<app::Plugin> mic_recorder();
std::unique_ptr<app::Plugin> positioner();
std::unique_ptr<app::Plugin> os_info();
std::unique_ptr<app::Plugin> window_state();
std::unique_ptr<app::Plugin> opener();
std::unique_ptr<app::Plugin> notification();
std::unique_ptr<app::Plugin> dialog();
std::unique_ptr<app::Plugin> store();
// Start with the system; `launch_args` are the arguments the registered entry starts the program with.
std::unique_ptr<app::Plugin> autostart(QStringList launch_args);

}  // namespace velmor::plugins
