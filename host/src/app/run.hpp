#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/framework.hpp"

namespace velmor::app {

// Starts the program with its plug-ins, added in the order given; returns only with the
// process's exit code.
int run(std::vector<std::unique_ptr<Plugin>> plugins);

// Runs `job` on a new thread with the given stack size and waits for it. Returns the system's
// error text when the thread cannot be created.
std::optional<std::string> run_on_thread_with_stack(const char* name, std::size_t stack_bytes,
                                                    const std::function<void()>& job);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The program's callbacks, registered in this order after the plug-ins.
std::optional<QString> setup_app(App& app);
void hide_main_window_on_close(App& app, WebWindow& window, WindowEvent& event);
// Saves what the program's pages download into the download folder (see commands/downloads.cpp).
void install_download_handler(App& app);
void dispatch_app_command(const bridge::CallContext& ctx, const QString& name, const QJsonObject& args,
                          bridge::Responder responder);

}  // namespace velmor::app
