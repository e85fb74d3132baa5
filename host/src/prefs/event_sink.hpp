// Where the settings store announces its changes. The host's command bridge
// implements it by emitting the event to every window.
#pragma once

#include <string_view>

namespace velmor::prefs {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `json_payload` is JSON text. Failures are the sink's own business; the
  // store ignores them.
  virtual void emit_all(std::string_view event, std::string_view json_payload) = 0;
};

inline constexpr std::string_view kSettingsChangedEvent = "settings-changed";
inline constexpr std::string_view kSettingsResetEvent = "settings-reset";

}  // namespace velmor::prefs
