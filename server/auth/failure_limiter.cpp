#include "auth/failure_limiter.hpp"

namespace velmor::auth {

void FailureLimiter::prune_locked(Clock::time_point now) {
  if (now - last_prune_ < window_) return;
  last_prune_ = now;
  for (auto it = failures_.begin(); it != failures_.end();) {
    while (!it->second.empty() && now - it->second.front() >= window_) it->second.pop_front();
    it = it->second.empty() ? failures_.erase(it) : std::next(it);
  }
}

bool FailureLimiter::blocked(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  prune_locked(now);
  auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  while (!it->second.empty() && now - it->second.front() >= window_) it->second.pop_front();
  return it->second.size() >= max_;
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
