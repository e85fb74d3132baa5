#pragma once

#include <QJsonObject>

#include "app/framework.hpp"

namespace velmor::plugins {

// Creates a window for the calling page and sends that page the one-time notice "velmor://created"
// ({label}) or "velmor://error" ({label, error}); the call answers null or the error. A bare window
// (`bare`) shows no page of the program: its address is always about:blank.
void create_window_for_page(app::App& app, const bridge::CallContext& ctx, const QJsonObject& args,
                            const bridge::Responder& r, bool bare);

}  // namespace velmor::plugins
