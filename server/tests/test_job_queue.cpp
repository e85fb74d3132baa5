// The job queue: order, bounds, thread count, what stop() does with waiting jobs, failures, the tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/job_queue.hpp"

using velmor::util::JobQueue;
using namespace std::chrono_literals;

namespace {
// Jobs that wait in the queue's threads until released, so that what is posted meanwhile has to queue.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> inside{0};
  // A job that enters and waits for the gate.
  JobQueue::Job job() {
    return [this] {
      ++inside;
      opened.wait();
    };
  }
  // Waits (with a generous bound) until `n` jobs are inside.
  bool wait_inside(int n) {
    for (int i = 0; i < 20000 && inside.load() < n; ++i) std::this_thread::sleep_for(1ms);
    return inside.load() >= n;
  }
};

template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}
}  // namespace

TEST(JobQueue, RunsJobsInTheOrderPosted) {
  std::vector<int> order;
  std::promise<void> last;
  {
    JobQueue q({.name = "Test job"});
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(q.post([&order, i] { order.push_back(i); }));
    q.post([&] { last.set_value(); });
    ASSERT_EQ(last.get_future().wait_for(20s), std::future_status::ready);
  }
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(JobQueue, RefusesJobsBeyondItsLimitOfWaitingOnes) {
  Gate gate;
  JobQueue q({.name = "Test job", .threads = 1, .limit = 2});
  ASSERT_TRUE(q.post(gate.job()));
  ASSERT_TRUE(gate.wait_inside(1));  // running: not counted against the limit
  std::atomic<int> ran{0};
  EXPECT_TRUE(q.post([&] { ++ran; }));
  EXPECT_TRUE(q.post([&] { ++ran; }));
  EXPECT_FALSE(q.post([&] { ++ran; }));
  EXPECT_EQ(q.pending(), 3u);
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return ran.load() == 2 && q.pending() == 0; }));
  EXPECT_TRUE(q.post([&] { ++ran; }));  // room again
  EXPECT_TRUE(eventually([&] { return ran.load() == 3; }));
}

TEST(JobQueue, RunsAsManyJobsAtOnceAsItHasThreads) {
  for (std::size_t threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Gate gate;
    JobQueue q({.name = "Test job", .threads = threads});
    // Posted in one burst: every job needs a thread of its own, up to the maximum.
    for (std::size_t i = 0; i < threads + 2; ++i) ASSERT_TRUE(q.post(gate.job()));
    EXPECT_TRUE(gate.wait_inside(static_cast<int>(threads)));
    EXPECT_EQ(gate.inside.load(), static_cast<int>(threads));  // the rest wait for a thread
    EXPECT_EQ(q.pending(), threads + 2);
    gate.open.set_value();
    EXPECT_TRUE(gate.wait_inside(static_cast<int>(threads + 2)));
    EXPECT_TRUE(eventually([&] { return q.pending() == 0; }));
  }
}

TEST(JobQueue, StopRunsOrDropsTheWaitingJobsAsConfigured) {
  struct Case {
    const char* name;
    bool run_queued;
    int ran;  // of the three waiting jobs
  };
  for (const Case& tc : {Case{"run what is queued", true, 3}, Case{"drop what is queued", false, 0}}) {
    SCOPED_TRACE(tc.name);
    Gate gate;
    std::atomic<int> ran{0};
    auto q = std::make_unique<JobQueue>(JobQueue::Options{.name = "Test job", .run_queued_on_stop = tc.run_queued});
    ASSERT_TRUE(q->post(gate.job()));
    ASSERT_TRUE(gate.wait_inside(1));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->post([&] { ++ran; }));
    std::thread stopper([&] { q->stop(); });
    // Stopping refuses new jobs at once, while the running one still holds the thread.
    EXPECT_TRUE(eventually([&] { return !q->post([] {}); }));
    gate.open.set_value();
    stopper.join();  // joined: the running job finished
    EXPECT_EQ(ran.load(), tc.ran);
    q->stop();  // again: nothing happens
    q.reset();
    EXPECT_EQ(ran.load(), tc.ran);
  }
}

TEST(JobQueue, AFailingJobDoesNotEndTheQueue) {
  JobQueue q({.name = "Test job"});
  q.post([] { throw std::runtime_error("refused"); });
  q.post([] { throw 42; });
  std::promise<void> after;
  q.post([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(20s), std::future_status::ready);
}

TEST(JobQueue, StopFromInsideAJobDoesNotWaitForItself) {
  std::promise<void> stopped;
  auto q = std::make_unique<JobQueue>(JobQueue::Options{.name = "Test job"});
  q->post([&] {
    q->stop();
    stopped.set_value();
  });
  ASSERT_EQ(stopped.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(q->post([] {}));
  q.reset();  // waits for the thread that was left to end by itself
}

TEST(JobQueue, TicksAtStartThenRepeatedlyBetweenJobsAndNeverAfterStop) {
  std::atomic<int> ticks{0};
  std::atomic<bool> in_job{false}, overlapped{false};
  auto q = std::make_unique<JobQueue>(JobQueue::Options{
      .name = "Test job",
      .tick = [&] {
        if (in_job.load()) overlapped = true;
        ++ticks;
      },
      .tick_every = 5ms,
      .tick_name = "Test tick"});
  EXPECT_TRUE(eventually([&] { return ticks.load() >= 1; }));  // the first one without any job
  for (int i = 0; i < 20; ++i)
    q->post([&] {
      in_job = true;
      std::this_thread::sleep_for(1ms);  // gives a due tick the chance to overlap, which it must not
      in_job = false;
    });
  EXPECT_TRUE(eventually([&] { return ticks.load() >= 4; }));
  q.reset();
  int after_stop = ticks.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ticks.load(), after_stop);
  EXPECT_FALSE(overlapped.load());
}

TEST(JobQueue, AFailingTickKeepsTicking) {
  std::atomic<int> ticks{0};
  JobQueue q({.tick = [&] {
                ++ticks;
                throw std::runtime_error("sweep failed");
              },
              .tick_every = 1ms});
  EXPECT_TRUE(eventually([&] { return ticks.load() >= 3; }));
}
