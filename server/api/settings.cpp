// Settings of the resource modules, read from the environment at start.
#include <cstdlib>
#include <iostream>

#include "api/resources.hpp"

#ifndef VELMOR_SERVER_DATA_DIR
// Used as the data root when the build defines no other and VELMOR_SERVER_DATA is unset or empty.
#define VELMOR_SERVER_DATA_DIR "data"
#endif

namespace velmor::api {

namespace {
// Gives `fallback` for an unset or empty variable, and for any value that is not an integer in
// [lo, hi], with a warning.
std::int64_t env_int(const char* name, std::int64_t fallback, std::int64_t lo, std::int64_t hi) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  try {
    std::size_t n = 0;
    long long x = std::stoll(v, &n);
    // The whole text must be consumed: "45s" parses 45 with n = 2 and is refused.
    if (n == std::string(v).size() && x >= lo && x <= hi) return x;
  } catch (...) {
  }
  std::cerr << "Ignoring invalid " << name << std::endl;
  return fallback;
}
// Unset and empty both give "", which callers treat as not configured.
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

ResourceSettings ResourceSettings::from_environment() {
  ResourceSettings s;
  if (auto ice = env_text("VELMOR_ICE_SERVERS"); !ice.empty()) {
    // Non-throwing parse: invalid JSON yields a discarded value, which is not an array, so the
    // default empty array stays.
    auto parsed = json::parse(ice, nullptr, false);
    if (parsed.is_array())
      s.ice_servers = parsed;
    else
      std::cerr << "Ignoring VELMOR_ICE_SERVERS: not a JSON array" << std::endl;
  }
  s.call_ring_timeout = env_int("VELMOR_CALL_RING_TIMEOUT", 45, 1, 3600);
  s.file_offer_ttl = env_int("VELMOR_FILE_OFFER_TTL", 24 * 3600, 1, 365LL * 24 * 3600);
  s.file_upload_stall = env_int("VELMOR_FILE_UPLOAD_STALL", 120, 1, 7 * 24 * 3600);
  s.ai_base_url = env_text("VELMOR_AI_BASE_URL");
  s.ai_api_key = env_text("VELMOR_AI_API_KEY");
  s.news_feed_url = env_text("VELMOR_NEWS_FEED_URL");
  // Unlike the other durations, 0 is accepted here.
  s.news_cache_seconds = env_int("VELMOR_NEWS_CACHE_SECONDS", 900, 0, 7 * 24 * 3600);
  auto root = env_text("VELMOR_SERVER_DATA");
  s.data_root = root.empty() ? std::filesystem::path(VELMOR_SERVER_DATA_DIR) : std::filesystem::path(root);
  return s;
}

}  // namespace velmor::api
