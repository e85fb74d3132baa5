// Media search routes for winks.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_media_routes(const ResourcesPtr& r);

}  // namespace velmor::api
