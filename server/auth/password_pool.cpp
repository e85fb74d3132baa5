/*
 * Overview: Runs jobs on a fixed set of threads fed from one bounded FIFO queue under a mutex and
 * condition variable. submit refuses a job when the queue is full or stopping, and the destructor
 * discards queued jobs and joins the threads. The file also defines FailureLimiter::blocked, a
 * yes-or-no form of the failure-window check.
 */
#include "auth/password_pool.hpp"

#include <iostream>

namespace velmor::auth {

PasswordPool::PasswordPool(std::size_t workers, std::size_t queue_limit) : queue_limit_(queue_limit) {
  // Zero is raised to one thread, so submitted jobs still run.
  if (workers == 0) workers = 1;
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
}

PasswordPool::~PasswordPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Jobs not yet started are discarded and never run. A job already running finishes before join
    // returns.
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool PasswordPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // Returns false when the queue is full, and the caller chooses the reply.
    if (stop_ || jobs_.size() >= queue_limit_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void PasswordPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // The stop flag is checked before the queue, so a worker exits even if jobs remain.
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      // The job runs outside the lock, so other workers keep taking jobs meanwhile.
      job();
    } catch (const std::exception& e) {
      // Exceptions are caught here, so a throwing job does not end the worker thread.
      std::cerr << "Password check failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "Password check failed" << std::endl;
    }
  }
}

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
  // The key is blocked once its failures within the window reach max_.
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
