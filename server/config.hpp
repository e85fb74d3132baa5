// Command-line settings of velmor-server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "auth/passwords.hpp"
#include "util/rate_limit.hpp"

namespace velmor {

// How fast one sender may act (--limit-<kind> BURST/PER_SECOND): per (sender, conversation), and per sender
// over all conversations with SendLimiter::kOverallFactor times the burst and the rate. Contact requests
// have no conversation: the limit is the sender's. Far above what a person typing or clicking reaches.
struct SendLimits {
  util::RateSpec messages{20, 5};
  // Bytes of text, handwriting and wink messages (their request bodies): a few of the largest handwriting
  // pictures at once, then half a MiB a second.
  util::RateSpec message_bytes{4u << 20, 512 * 1024};
  util::RateSpec nudges{5, 1};
  util::RateSpec winks{5, 1};
  util::RateSpec voice_clips{10, 1};
  util::RateSpec file_offers{10, 1};
  util::RateSpec call_starts{5, 0.2};
  util::RateSpec contact_requests{20, 1};
  util::RateSpec picture_uploads{5, 0.1};  // display pictures per sender: a few tries, then one every 10 s
};

struct Config {
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  std::uint16_t api_port = 8787;
  std::uint16_t hosted_port = 8788;
  bool single_listener = false;  // one listener serves both origins on api_port
  std::string anon_key = "velmor-local-anon-key";
  std::string jwt_secret;  // resolved at start: --jwt-secret-file, VELMOR_JWT_SECRET, or <data-dir>/jwt-secret
  std::filesystem::path jwt_secret_file;
  std::int64_t access_ttl = 3600;
  std::int64_t refresh_ttl = 30LL * 24 * 3600;
  int threads = 0;  // 0 = number of cores, at least 2
  auth::PasswordCost password_cost = auth::PasswordCost::Interactive;
  std::vector<std::string> cors_origins = {"app://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};
  std::size_t max_body = 1 << 20;
  std::size_t max_header = 16 * 1024;
  std::size_t ws_max_message = 1 << 20;
  std::size_t ws_queue_limit = 1024;              // frames queued on one realtime connection
  std::size_t ws_queue_bytes = 4u << 20;          // bytes queued on one realtime connection
  std::size_t ws_queue_total = 128u << 20;        // bytes queued on all realtime connections (0: no bound)
  bool test_routes = false;  // --enable-test-routes: POST /api/test/publish, for end-to-end tests only
  // Open connections (HTTP and realtime) the server holds at once; further ones wait in the listen queue.
  std::size_t max_connections = 4096;
  std::size_t max_connections_per_user = 32;  // realtime connections of one user with joined channels
  std::size_t password_workers = 2;          // threads that hash and verify passwords
  std::size_t password_queue = 32;           // password checks waiting for a worker before 429
  SendLimits limits;
  // Bytes the server keeps for one user (display pictures, voice clips, transferred files); 0: no quota.
  std::uint64_t storage_quota = 1ull << 30;
  // The origin clients reach the API at ("http://host:port"), from which every stored address of an upload
  // or a media file is built (never from a request's Host header). Empty: the address the API listens on,
  // set at start once the port is known (a wildcard host becomes loopback).
  std::string public_url;
};

// "http(s)://host[:port]" with nothing after it (a trailing "/" is dropped); false for anything else.
bool parse_public_url(const std::string& text, std::string& out);
// The public address of a server that listens on host:port.
std::string listening_url(const std::string& host, unsigned short port);

// Parses the arguments; on a bad argument returns false and sets `error`.
bool parse_args(int argc, char** argv, Config& out, std::string& error);
std::string usage();

// The signing secret: the named file, else VELMOR_JWT_SECRET, else <data-dir>/jwt-secret, created with
// 32 random bytes (hex) and mode 0600 on first start.
std::string load_or_create_secret(const Config& config);

}  // namespace velmor
