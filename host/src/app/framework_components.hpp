#pragma once

#include <memory>

namespace velmor::app {

class Plugin;

// The framework's own components (see framework_plugins()).
std::unique_ptr<Plugin> event_component();
std::unique_ptr<Plugin> byte_channel_component();

}  // namespace velmor::app
