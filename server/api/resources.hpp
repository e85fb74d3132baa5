// The messenger's resources: profile, contacts, groups, bots, conversations and messages, calls, files, voice
// clips, media search, news and the AI assistant. What every route module shares lives here; each module
// declares its own routes and helpers in a header of its own (profile.hpp, calls.hpp, records.hpp, ...).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "api/download_tickets.hpp"
#include "api/outbound.hpp"
#include "app.hpp"
#include "util/job_queue.hpp"

namespace velmor::api {

using nlohmann::json;

// Settings of the resource modules, read from the environment at start (see the server README).
struct ResourceSettings {
  json ice_servers = json::array();        // VELMOR_ICE_SERVERS: JSON array handed to the peers unchanged
  std::int64_t call_ring_timeout = 45;     // VELMOR_CALL_RING_TIMEOUT: seconds before a ringing call is missed
  std::int64_t file_offer_ttl = 24 * 3600;  // VELMOR_FILE_OFFER_TTL: seconds before a pending offer expires
  std::int64_t file_upload_stall = 120;    // VELMOR_FILE_UPLOAD_STALL: seconds an accepted transfer waits for bytes that can no longer come
  std::string ai_base_url;                 // VELMOR_AI_BASE_URL: OpenAI-compatible base, e.g. http://127.0.0.1:9000/v1
  std::string ai_api_key;                  // VELMOR_AI_API_KEY (never logged)
  std::string news_feed_url;               // VELMOR_NEWS_FEED_URL: RSS or Atom feed over http://
  std::int64_t news_cache_seconds = 900;   // VELMOR_NEWS_CACHE_SECONDS
  std::filesystem::path data_root;         // VELMOR_SERVER_DATA: the shipped media catalogue and news feed

  static ResourceSettings from_environment();
};

// Row changes collected inside a transaction and published once it committed.
struct Changes {
  std::vector<std::tuple<std::string, std::string, json, json>> items;
  void insert(const std::string& table, const json& row) { items.emplace_back(table, "INSERT", row, json()); }
  void update(const std::string& table, const json& row, const json& old) { items.emplace_back(table, "UPDATE", row, old); }
  void remove(const std::string& table, const json& old) { items.emplace_back(table, "DELETE", json(), old); }
  void publish(App& app) {
    std::vector<realtime::RowChange> batch;
    batch.reserve(items.size());
    for (auto& [t, k, r, o] : items) batch.push_back({std::move(t), std::move(k), std::move(r), std::move(o), {}});
    items.clear();
    if (!batch.empty()) app.publish_changes(batch);
  }
};

// Long requests running at once before new ones are refused (AI replies) or get the bot's busy answer.
inline constexpr std::size_t kMaxLongRequests = 32;

struct Resources {
  Resources(App& a, ResourceSettings s);
  ~Resources() {
    stopping = true;
    outbound_cancel.cancel();
  }
  App& app;
  ResourceSettings settings;
  std::filesystem::path uploads_dir;
  std::atomic<bool> stopping{false};
  CancelToken outbound_cancel;  // ends provider and feed requests at shutdown
  // Long requests (AI reply streams, bot answers), each on a thread of its own while it runs. Their callers
  // refuse more than kMaxLongRequests at once, so the thread cap here only backs that up; what is still
  // running or queued is finished when the resources go away.
  util::JobQueue tasks{{.name = "Background request", .threads = 2 * kMaxLongRequests}};
  // True for an address the media search hands out (the server's own media files); set by the media module.
  std::function<bool(const std::string&)> is_media_address = [](const std::string&) { return false; };
  // Accepted transfers whose sender's program has gone, by transfer id: since when (unix seconds). Used by the
  // sweep only (its one thread).
  std::unordered_map<std::string, std::int64_t> uploads_without_sender;
  // One-use tickets for the receiver's download of a transferred file through a plain link.
  DownloadTickets download_tickets;
  // The periodic sweep (call ringing timeouts, expired file offers, stalled uploads) on a thread of its own.
  // Last member: stopped first.
  std::unique_ptr<util::JobQueue> sweeper;
};
using ResourcesPtr = std::shared_ptr<Resources>;

// Mounts every resource route; called once at start.
void register_resource_routes(App& app);

}  // namespace velmor::api
