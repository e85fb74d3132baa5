/*
 * Matches an Origin exactly against the configured list and names the request headers a preflight
 * may allow.
 */
#include "http/cors.hpp"

namespace velmor::http {

bool Cors::allowed(const std::string& origin) const {
  for (const auto& o : origins_)
    if (o == origin) return true;
  return false;
}

const char* Cors::allowed_headers() {
  return "authorization, apikey, x-client-info, content-type, x-supabase-api-version, prefer, accept, "
         "accept-profile, content-profile, range, x-upsert, x-retry-count";
}

}  // namespace velmor::http
