// One outbound HTTP(S) request (blocking, with a time limit), for the AI provider and the news feed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor::api {

struct ParsedUrl {
  bool tls = false;
  std::string host, port, target, host_header;
};
// http:// or https:// addresses only; no user info.
std::optional<ParsedUrl> parse_url(const std::string& url);

struct OutboundRequest {
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::seconds timeout{30};
  std::size_t body_limit = 8u << 20;
};

struct OutboundResult {
  unsigned status = 0;
  std::string body;
};

// Throws std::exception on a connection, TLS or protocol failure.
OutboundResult outbound(const std::string& url, const OutboundRequest& request);

}  // namespace velmor::api
