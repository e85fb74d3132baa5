#include "bridge/host_events.hpp"

namespace velmor::bridge {

bool is_host_event(const QString& name) {
  return name == QLatin1String("settings-changed") || name == QLatin1String("settings-reset") ||
         name == QLatin1String("play-sound") || name.startsWith(QLatin1String("velmor://"));
}

}  // namespace velmor::bridge
