// Profile routes: the profile, display pictures and the uploads served to the pages.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_profile_routes(const ResourcesPtr& r);

}  // namespace velmor::api
