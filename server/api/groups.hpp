// Contact group and membership routes.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_group_routes(const ResourcesPtr& r);

}  // namespace velmor::api
