// The writer thread's group commit: jobs queued together share one transaction, each one's failure undoes
// only its own writes, a lost transaction fails every job in it, and completions come in commit order.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"

using namespace velmor;

namespace {
// A job that inserts user `id`.
db::Database::Job add_user(const std::string& id) {
  return [id](db::Connection& c) {
    c.execute("INSERT INTO users (id, email, username, created_at, updated_at) VALUES (?, ?, ?, 't', 't')",
              {id, id + "@x.test", id});
  };
}
}  // namespace

class GroupCommitTest : public DbTest {
 protected:
  bool stored(const std::string& id) {
    return database->read([&](db::Connection& c) { return c.query_one("SELECT id FROM users WHERE id = ?", {id}); })
        .has_value();
  }
  // Holds the writer thread in a job of its own until `release` is set, so that what is submitted
  // meanwhile forms the next batch.
  std::promise<void> release;
  void hold_writer() {
    auto gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
    auto entered = std::make_shared<std::promise<void>>();
    auto in = entered->get_future();
    database->submit([gate, entered](db::Connection&) { entered->set_value(); gate->wait(); }, [](std::exception_ptr) {});
    in.wait();
  }
};

TEST_F(GroupCommitTest, FailuresInOneBatchTouchOnlyTheirOwnWrites) {
  struct Case {
    const char* name;
    std::function<void(db::Connection&)> bad;  // the third of five jobs
    std::vector<bool> kept;                    // which of the five rows are stored afterwards
  };
  std::vector<Case> cases = {
      {"job throws: only its own row is undone",
       [](db::Connection& c) {
         add_user("bad")(c);
         throw std::runtime_error("refused");
       },
       {true, true, false, true, true}},
      {"job breaks a constraint: only its own statement fails", add_user("dup"), {true, true, false, true, true}},
      {"job ends the transaction: the rows before it in the batch are lost too",
       [](db::Connection& c) {
         c.execute("ROLLBACK");
         throw std::runtime_error("transaction lost");
       },
       {false, false, false, true, true}},
  };
  int round = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string tag = "r" + std::to_string(round++) + "-";
    database->write([](db::Connection& c) { c.execute("INSERT OR IGNORE INTO users (id, email, username, created_at, updated_at) VALUES ('dup', 'dup@x.test', 'dup', 't', 't')"); });
    release = {};
    hold_writer();
    std::vector<std::exception_ptr> outcome(5);
    std::vector<int> order;
    std::mutex m;
    std::vector<std::promise<void>> finished(5);
    for (int i = 0; i < 5; ++i) {
      auto job = i == 2 ? tc.bad : add_user(tag + std::to_string(i));
      database->submit(job, [&, i](std::exception_ptr e) {
        {
          std::lock_guard lock(m);
          outcome[i] = e;
          order.push_back(i);
        }
        finished[i].set_value();
      });
    }
    release.set_value();
    for (auto& f : finished) f.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (int i = 0; i < 5; ++i) {
      if (i == 2) {
        EXPECT_TRUE(outcome[i]) << "the failing job is told";
        continue;
      }
      EXPECT_EQ(stored(tag + std::to_string(i)), tc.kept[i]) << "row " << i;
      EXPECT_EQ(outcome[i] == nullptr, tc.kept[i]) << "a job is told success exactly when its row is stored: " << i;
    }
    EXPECT_FALSE(stored("bad"));
  }
}

TEST_F(GroupCommitTest, ManySubmittersAllCommitInTheirOwnOrder) {
  constexpr int kThreads = 8, kEach = 200;
  std::mutex m;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::promise<void>> last(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) {
        database->submit(add_user("t" + std::to_string(t) + "-" + std::to_string(k)), [&, t, k](std::exception_ptr e) {
          if (e) failures++;
          {
            std::lock_guard lock(m);
            seen[t].push_back(k);
          }
          if (k == kEach - 1) last[t].set_value();
        });
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& p : last) p.get_future().wait();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    for (int k = 0; k < kEach; ++k) EXPECT_EQ(seen[t][k], k);
  }
  auto n = database->read([](db::Connection& c) { return c.query_one("SELECT COUNT(*) AS n FROM users"); });
  EXPECT_EQ((*n)["n"], kThreads * kEach);
}

TEST_F(GroupCommitTest, AStoppedWriterRefusesAtOnceAfterFinishingWhatWasQueued) {
  release = {};
  hold_writer();
  std::promise<std::exception_ptr> queued;
  database->submit(add_user("queued"), [&](std::exception_ptr e) { queued.set_value(e); });
  std::thread stopper([&] { database->stop_writer(); });
  release.set_value();
  stopper.join();
  EXPECT_EQ(queued.get_future().get(), nullptr);
  EXPECT_TRUE(stored("queued"));
  std::promise<std::exception_ptr> late;
  database->submit(add_user("late"), [&](std::exception_ptr e) { late.set_value(e); });
  EXPECT_NE(late.get_future().get(), nullptr);
  EXPECT_FALSE(stored("late"));
  // Plain writes still work on the caller's thread.
  user("after");
  EXPECT_TRUE(stored("after"));
}

// A plain write() takes the writer thread's path too: it runs there in a savepoint of the next batch and
// comes back with its result or its failure (undone), also when called from a completion.
TEST_F(GroupCommitTest, PlainWritesRunOnTheWriterThreadAndReturnTheirOutcome) {
  std::promise<std::thread::id> job_thread;
  database->submit([&](db::Connection&) { job_thread.set_value(std::this_thread::get_id()); }, [](std::exception_ptr) {});
  const auto writer = job_thread.get_future().get();

  std::thread::id ran_on;
  int got = database->write([&](db::Connection& c) {
    ran_on = std::this_thread::get_id();
    add_user("plain")(c);
    return 42;
  });
  EXPECT_EQ(got, 42);
  EXPECT_EQ(ran_on, writer);
  EXPECT_TRUE(stored("plain"));

  try {
    database->write([](db::Connection& c) {
      add_user("thrown")(c);
      throw std::invalid_argument("refused");
    });
    ADD_FAILURE() << "the failure did not come back";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  EXPECT_FALSE(stored("thrown"));

  std::promise<std::exception_ptr> completed;
  database->submit(add_user("job"), [&](std::exception_ptr e) {
    try {
      database->write([](db::Connection& c) { add_user("from-completion")(c); });
      completed.set_value(e);
    } catch (...) {
      completed.set_value(std::current_exception());
    }
  });
  EXPECT_EQ(completed.get_future().get(), nullptr);
  EXPECT_TRUE(stored("job"));
  EXPECT_TRUE(stored("from-completion"));
}

// The completions run in commit order on a thread of their own: while one is still running (publishing,
// replying), the writer thread already takes and runs the next batch.
TEST_F(GroupCommitTest, CompletionsRunInOrderWhileTheWriterGoesOn) {
  std::promise<void> gate;
  auto open = gate.get_future().share();
  std::promise<void> first_completing, second_ran, second_done;
  std::mutex m;
  std::vector<std::string> order;
  database->submit(add_user("first"), [&](std::exception_ptr) {
    first_completing.set_value();
    open.wait();
    std::lock_guard lock(m);
    order.push_back("first");
  });
  first_completing.get_future().wait();
  database->submit(
      [&](db::Connection& c) {
        add_user("second")(c);
        second_ran.set_value();
      },
      [&](std::exception_ptr) {
        {
          std::lock_guard lock(m);
          order.push_back("second");
        }
        second_done.set_value();
      });
  // Generous: only a writer held up by the first completion misses it.
  bool writer_went_on = second_ran.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(order.empty()) << "a completion ran before the one before it";
  }
  gate.set_value();
  EXPECT_TRUE(writer_went_on) << "the writer waited for a completion";
  second_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(stored("first"));
  EXPECT_TRUE(stored("second"));
}
