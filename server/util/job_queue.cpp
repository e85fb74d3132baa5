#include "util/job_queue.hpp"

#include <iostream>

namespace velmor::util {

namespace {
// The queue whose thread this is (null on other threads).
thread_local const JobQueue* current_queue = nullptr;

void run_logged(const JobQueue::Job& job, const std::string& name) {
  try {
    job();
  } catch (const std::exception& e) {
    std::cerr << name << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << name << " failed" << std::endl;
  }
}
}  // namespace

JobQueue::JobQueue(Options options) : options_(std::move(options)) {
  if (options_.threads == 0) options_.threads = 1;
  if (options_.tick && options_.tick_every.count() > 0) {
    std::lock_guard lock(mutex_);
    start_thread_locked(true);
  }
}

JobQueue::~JobQueue() {
  stop();
  std::unique_lock lock(mutex_);
  std::size_t own = current_queue == this ? 1 : 0;  // destroyed from inside its own job
  ended_.wait(lock, [&] { return live_ <= own; });
}

void JobQueue::start_thread_locked(bool ticks) {
  ++live_;
  threads_.emplace_back([this, ticks] {
    current_queue = this;
    run(ticks);
    current_queue = nullptr;
    std::lock_guard lock(mutex_);
    --live_;
    ended_.notify_all();
  });
}

bool JobQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || (options_.limit > 0 && jobs_.size() >= options_.limit)) return false;
    jobs_.push_back(std::move(job));
    // A thread more when the waiting ones cannot take every queued job at once.
    if (jobs_.size() > idle_ && threads_.size() < options_.threads) start_thread_locked(false);
  }
  wake_.notify_one();
  return true;
}

std::size_t JobQueue::pending() {
  std::lock_guard lock(mutex_);
  return jobs_.size() + running_;
}

void JobQueue::stop() {
  std::vector<std::thread> threads;
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!options_.run_queued_on_stop) dropped.swap(jobs_);
    threads.swap(threads_);
  }
  wake_.notify_all();
  dropped.clear();  // outside the lock: a job's captures may post to this queue as they go
  for (auto& t : threads) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // stopped from inside a job: this thread ends once nothing is left to run
    else
      t.join();
  }
}

void JobQueue::run(bool ticks) {
  auto next_tick = Clock::now();
  for (;;) {
    Job job;
    bool stopped;
    {
      std::unique_lock lock(mutex_);
      auto ready = [&] { return stopping_ || !jobs_.empty(); };
      ++idle_;
      if (ticks)
        wake_.wait_until(lock, next_tick, ready);
      else
        wake_.wait(lock, ready);
      --idle_;
      if (stopping_ && jobs_.empty()) return;
      stopped = stopping_;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
      }
    }
    if (job) {
      run_logged(job, options_.name);
      job = nullptr;  // its captures go before it counts as done
      std::lock_guard lock(mutex_);
      --running_;
    }
    if (ticks && !stopped && Clock::now() >= next_tick) {
      next_tick = Clock::now() + options_.tick_every;
      run_logged(options_.tick, options_.tick_name);
    }
  }
}

}  // namespace velmor::util
