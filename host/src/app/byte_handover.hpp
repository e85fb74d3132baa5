#pragma once

namespace velmor::app {
class App;

// "plugin:bytes|hand_over", "read_handed" and "release_handed": bytes one window uploaded (through the
// byte channel) kept for another window, which reads them through the application's scheme.
void register_hand_over_operations(App& app);

}  // namespace velmor::app
