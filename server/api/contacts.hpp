// Contact routes: requests, acceptance, blocking and the contact list.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_contact_routes(const ResourcesPtr& r);

}  // namespace velmor::api
