// Password hashing and checking (argon2id, slow on purpose) on threads of their own, so that the network
// threads keep answering while many sign-ins arrive. The queue is bounded: a check that finds it full is
// refused at once (the caller answers 429) instead of piling up memory and latency.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::auth {

class PasswordPool {
 public:
  PasswordPool(std::size_t workers, std::size_t queue_limit);
  ~PasswordPool();
  PasswordPool(const PasswordPool&) = delete;

  // Runs `job` on a worker; false (and `job` is dropped) when the queue is full or the pool stops.
  bool submit(std::function<void()> job);

 private:
  void run();
  std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Counts failures per key (an account, an address) in a sliding window; thread-safe.
class FailureLimiter {
 public:
  FailureLimiter(std::size_t max_failures, std::chrono::seconds window) : max_(max_failures), window_(window) {}
  // True while the key has had max_failures failures within the window.
  bool blocked(const std::string& key);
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
