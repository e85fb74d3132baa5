// Failed sign-ins and lookups counted per key, to refuse guessing.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace velmor::auth {

// Counts failures per key (an account, an address) in a sliding window; thread-safe.
class FailureLimiter {
 public:
  FailureLimiter(std::size_t max_failures, std::chrono::seconds window) : max_(max_failures), window_(window) {}
  // While the key has had max_failures failures within the window: the whole seconds until the oldest of
  // them leaves it (at least 1); else 0.
  int retry_after(const std::string& key);
  void failed(const std::string& key);
  void clear(const std::string& key);

 private:
  using Clock = std::chrono::steady_clock;
  void prune_locked(Clock::time_point now);
  std::size_t max_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
  Clock::time_point last_prune_{};
};

}  // namespace velmor::auth
