// Jobs run in order (first in, first out) on threads of their own: the password checks, the periodic sweep,
// the long requests (AI replies, bot answers), the database's writer and its completions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::util {

class JobQueue {
 public:
  using Job = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  struct Options {
    // What a failing job is called in the log: "<name> failed: <reason>".
    std::string name = "Background job";
    // Threads at most. They start as the queued jobs need them (the first one at once when there is a tick)
    // and stay until the queue stops.
    std::size_t threads = 1;
    // Jobs waiting for a thread (running ones not counted) before post() refuses more; 0: no limit.
    std::size_t limit = 0;
    // What stop() does with jobs still waiting: run them (true) or drop them.
    bool run_queued_on_stop = true;
    // When set, the first thread also runs `tick` at start and then every `tick_every` between its jobs
    // (never two at once, never after stop()). Its failures are logged as "<tick_name> failed: <reason>".
    Job tick = nullptr;
    std::chrono::milliseconds tick_every{0};
    std::string tick_name = "Periodic job";
  };

  explicit JobQueue(Options options);
  // stop(), then waits for a thread that a stop() from inside a job left to end by itself.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues `job`; false (and `job` is dropped) when the queue is full or stopped.
  bool post(Job job);
  // Jobs queued or running.
  std::size_t pending();
  // Refuses new jobs, runs or drops the waiting ones (see Options) and joins the threads. Called on one of
  // the queue's own threads (from inside a job), it leaves that thread to end by itself once nothing is
  // left to run. Calling it again does nothing.
  void stop();

 private:
  void run(bool ticks);
  void start_thread_locked(bool ticks);

  Options options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t idle_ = 0;     // threads waiting for a job
  std::size_t running_ = 0;  // jobs being run
  std::size_t live_ = 0;     // threads whose loop has not ended
  std::condition_variable ended_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmor::util
