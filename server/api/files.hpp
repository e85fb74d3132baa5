// File transfers: their routes and the sweep of expired offers.
#pragma once

#include "api/resources.hpp"

namespace velmor::api {

void register_file_routes(const ResourcesPtr& r);

// Periodic work (run by the sweeper).
void sweep_files(Resources& r);

}  // namespace velmor::api
