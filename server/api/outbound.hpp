// One outbound HTTP(S) request (blocking, with a time limit), for the AI provider and the news feed.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string_view>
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

// Lets another thread end the requests that use it (at shutdown): their sockets are shut down, so a
// blocked read returns at once, and new requests fail.
class CancelToken {
 public:
  void cancel();
  bool add(int fd);  // false when already cancelled
  void remove(int fd);

 private:
  std::mutex mutex_;
  std::set<int> fds_;
  bool cancelled_ = false;
};

struct OutboundRequest {
  CancelToken* cancel = nullptr;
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

// The same, handing a 2xx reply's body to `on_data` piece by piece as it arrives (the result's body stays
// empty); other replies are collected whole into the result. `on_data` returns false to stop reading.
OutboundResult outbound_stream(const std::string& url, const OutboundRequest& request,
                               const std::function<bool(std::string_view)>& on_data);

}  // namespace velmor::api
