#include "auth/failure_limiter.hpp"

#include <algorithm>

namespace velmor::auth {

// Overview: Tracks failure timestamps per key under one mutex. Each key's deque holds at most max_
// entries, and retry_after derives the wait from the oldest of them.
void FailureLimiter::prune_locked(Clock::time_point now) {
  if (now - last_prune_ < window_) return;
  last_prune_ = now;
  for (auto it = failures_.begin(); it != failures_.end();) {
    while (!it->second.empty() && now - it->second.front() >= window_) it->second.pop_front();
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
}

int FailureLimiter::retry_after(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  prune_locked(now);
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  while (!it->second.empty() && now - it->second.front() >= window_) it->second.pop_front();
  if (it->second.size() < max_) return 0;
  // Only the newest max_failures are kept: the oldest of them frees the key once it is a window old.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->second.front() + window_ - now).count();
  // Rounds up to whole seconds with a minimum of one: 1500 ms left gives 2, and 0 ms gives 1.
  return std::max(1, static_cast<int>((left + 999) / 1000));
}

void FailureLimiter::failed(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& q = failures_[key];
  q.push_back(Clock::now());
  while (q.size() > max_) q.pop_front();
}

void FailureLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

}  // namespace velmor::auth
