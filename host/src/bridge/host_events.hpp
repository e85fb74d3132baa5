#pragma once

#include <QString>

namespace velmor::bridge {

// Events that only the host raises: the settings store's changes, the sound announcement and
// the host's own window notices ("velmor://..."). Pages may listen to them but never emit them.
bool is_host_event(const QString& name);

}  // namespace velmor::bridge
