// The resource modules' own threads: the periodic sweep and the threads of long requests.
#include <chrono>
#include <iostream>

#include "api/resources.hpp"

namespace velmor::api {

Worker::Worker(std::function<void()> sweep) : sweep_(std::move(sweep)), thread_([this] { run(); }) {}

// Sets stop_ under the lock so that run(), waiting on wake_, sees it in its wait predicate. Any
// jobs still queued are never run.
Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once stopping has begun, a posted job is silently dropped.
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void Worker::run() {
  auto next_sweep = std::chrono::steady_clock::now();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Wakes on stop, on a queued job, or when next_sweep passes. The first pass sweeps at once
      // because next_sweep starts at now.
      wake_.wait_until(lock, next_sweep, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    // The job runs outside the lock, so post() never waits for it.
    if (job) {
      try {
        job();
      } catch (const std::exception& e) {
        std::cerr << "Background task failed: " << e.what() << std::endl;
      }
    }
    // A long job delays the sweep: after a 1 s job the sweep runs right away, and the next one is
    // due 250 ms later.
    if (std::chrono::steady_clock::now() >= next_sweep) {
      next_sweep = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      try {
        if (sweep_) sweep_();
      } catch (const std::exception& e) {
        std::cerr << "Background sweep failed: " << e.what() << std::endl;
      }
    }
  }
}

TaskThreads::~TaskThreads() {
  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the list out under the lock and joins outside it, so joining waits for every request
    // thread to finish.
    items.swap(items_);
  }
  for (auto& i : items)
    if (i.thread.joinable()) i.thread.join();
}

// Counts only threads whose flag is still false. Finished threads not yet reaped by spawn() are
// not counted.
std::size_t TaskThreads::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const auto& i : items_)
    if (!i.done->load()) ++n;
  return n;
}

void TaskThreads::spawn(std::function<void()> fn) {
  std::vector<Item> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = items_.begin(); it != items_.end();) {
      // Reaps threads that have finished. Their done flag is their last step, so the join at the
      // end returns promptly.
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    // Shared by the thread and its item, so either may outlive the other.
    auto done = std::make_shared<std::atomic<bool>>(false);
    items_.push_back({std::thread([fn = std::move(fn), done] {
                        try {
                          fn();
                        } catch (const std::exception& e) {
                          std::cerr << "Background request failed: " << e.what() << std::endl;
                        }
                        // Set even when fn threw a std::exception, so a failed request is still
                        // reaped.
                        done->store(true);
                      }),
                      done});
  }
  for (auto& i : finished) i.thread.join();
}

}  // namespace velmor::api
