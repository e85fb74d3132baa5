#pragma once

namespace velmor::app {

class App;

// The framework's own platform operations: window control and queries ("plugin:window|..."),
// windows with pages ("plugin:webview|create_webview_window") and path resolution
// ("plugin:path|..."). The capability table decides which window may call which.
void register_platform_operations(App& app);

}  // namespace velmor::app
