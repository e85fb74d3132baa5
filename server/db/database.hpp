// SQLite access: a small pool of connections (WAL, foreign keys on), cached prepared statements,
// bound parameters only, and rows handed out as JSON objects with the column names as keys.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "util/job_queue.hpp"

namespace velmor::db {

using json = nlohmann::json;

// A value bound to a statement parameter. Text is always bound as text, never spliced into SQL.
using Param = std::variant<std::nullptr_t, std::int64_t, double, std::string, bool>;
using Params = std::vector<Param>;

class Error : public std::runtime_error {
 public:
  Error(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }  // extended SQLite result code
  bool is_unique_violation() const { return code_ == SQLITE_CONSTRAINT_UNIQUE || code_ == SQLITE_CONSTRAINT_PRIMARYKEY; }

 private:
  int code_;
};

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs SQL text without parameters (schema, pragmas). Never pass outside input here.
  void exec_script(const std::string& sql);
  // Runs one statement; returns the number of changed rows.
  std::int64_t execute(const std::string& sql, const Params& params = {});
  // Runs one query; every row becomes an object keyed by column name (INTEGER/REAL -> number, TEXT -> string).
  std::vector<json> query(const std::string& sql, const Params& params = {});
  std::optional<json> query_one(const std::string& sql, const Params& params = {});
  // Runs one query and hands each row's statement to `row` (read its columns with sqlite3_column_*; the
  // values stay valid only during the call), for long lists that are written out without a JSON value
  // per row. The statement is reset afterwards, also when `row` throws.
  void each_row(const std::string& sql, const Params& params, const std::function<void(sqlite3_stmt*)>& row);

  sqlite3* raw() const { return db_; }

 private:
  sqlite3_stmt* prepare(const std::string& sql);
  void bind_all(sqlite3_stmt* st, const Params& params);
  [[noreturn]] void fail(const std::string& what, int rc);

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> cache_;
};

class Database;

// A connection borrowed from the pool; returned when the lease ends.
class Lease {
 public:
  Lease(Database* owner, std::unique_ptr<Connection> c) : owner_(owner), conn_(std::move(c)) {}
  Lease(Lease&&) = default;
  ~Lease();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  Database* owner_;
  std::unique_ptr<Connection> conn_;
};

class Database {
 public:
  // Opens (creating if needed) the database file and applies the pending migrations.
  explicit Database(std::filesystem::path file, std::size_t max_connections = 16);
  ~Database();

  Lease acquire();

  // Runs f(Connection&) without a transaction (single reads).
  template <typename F>
  auto read(F&& f) {
    auto lease = acquire();
    return f(*lease);
  }

  // Runs f(Connection&) in a transaction of the one writer connection and returns its result once that
  // committed; when f throws, its changes are undone and the exception comes back here. There is one write
  // path: f runs on the writer thread (see submit), in the next group-commit transaction inside its own
  // savepoint, while the caller waits (also from a `done` callback). Only after stop_writer does f run
  // here, in BEGIN IMMEDIATE ... COMMIT of its own. Readers keep their own connections (WAL) and never wait
  // for a writer. Must not nest, nor be called inside a submitted job.
  template <typename F>
  auto write(F&& f) {
    using R = std::invoke_result_t<F&, Connection&>;
    if (std::this_thread::get_id() != writer_thread_id_.load()) {
      if constexpr (std::is_void_v<R>) {
        if (write_on_writer([&](Connection& c) { f(c); })) return;
      } else {
        std::optional<R> result;
        if (write_on_writer([&](Connection& c) { result.emplace(f(c)); })) return R(std::move(*result));
      }
    }
    return write_here(f);
  }

  // Queues `job` for the writer thread, which runs the writes queued meanwhile in one transaction (group
  // commit): each job inside its own savepoint, so a job that throws undoes only its own changes. `done` is
  // called once the transaction committed (null) or with the job's failure, the failure of the commit, or
  // std::runtime_error when the writer has stopped. The `done` callbacks run in commit order on the
  // completion thread, while the writer thread goes on with the next batch: publishing and replying never
  // hold up the writes. Jobs must not call write() or submit(); `done` may (it runs after the commit).
  using Job = std::function<void(Connection&)>;
  using Done = std::function<void(std::exception_ptr)>;
  void submit(Job job, Done done);
  // Runs what is queued and completes it, then ends the writer and completion threads; later submissions
  // fail at once. Called at shutdown while the services that the `done` callbacks use still exist.
  void stop_writer();

  // The whole row of `table` with primary key `id`, shaped for the change feeds (see catalog.hpp).
  static std::optional<json> fetch_row(Connection& c, const std::string& table, const std::string& id);

  int schema_version();
  const std::filesystem::path& file() const { return file_; }

 private:
  friend class Lease;
  void give_back(std::unique_ptr<Connection> c);
  Connection& writer();
  // Queues `job` for the writer thread and waits until its transaction committed (rethrowing the job's or
  // the commit's failure); false, with nothing run, when the writer has stopped.
  bool write_on_writer(Job job);
  template <typename F>
  auto write_here(F& f) {
    std::unique_lock lock(write_mutex_);
    Connection& c = writer();
    c.execute("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(f(c))>) {
        f(c);
        c.execute("COMMIT");
      } else {
        auto result = f(c);
        c.execute("COMMIT");
        return result;
      }
    } catch (...) {
      try {
        c.execute("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }
  struct Pending {
    Job job;
    Done done;
    bool waiting = false;  // a write() whose caller waits: told on the writer thread at once
  };
  // Queues `p` for the writer and schedules a drain when none is under way; false, with `p` untouched, once
  // the writer has stopped.
  bool enqueue(Pending& p);
  // On the writer thread: runs the queued writes batch by batch until the queue is empty.
  void drain();
  // Runs one batch on the writer connection (write_mutex_ held); returns each job's outcome.
  std::vector<std::exception_ptr> run_batch(std::vector<Pending>& batch);

  std::filesystem::path file_;
  std::size_t max_connections_;
  std::size_t open_count_ = 0;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::mutex write_mutex_;
  std::unique_ptr<Connection> writer_;  // opened on first use, guarded by write_mutex_

  std::mutex queue_mutex_;
  std::deque<Pending> queue_;
  bool writer_stopping_ = false;
  bool draining_ = false;  // a drain is queued or running on the writer thread
  std::atomic<std::thread::id> writer_thread_id_{};
  // Pages in the write-ahead log after the writer's last commit (its WAL hook), and whether a checkpoint
  // is queued. The writer never checkpoints itself: a checkpoint writes the log back into the database
  // and syncs both, which would hold up every write queued meanwhile.
  std::atomic<int> wal_pages_{0};
  std::atomic<bool> checkpoint_queued_{false};
  static int on_wal_commit(void* self, sqlite3*, const char*, int pages);
  void checkpoint_if_due();

  // Last members, so that their threads have ended before what they use goes away. The writer thread runs
  // the drains; the completion thread the committed batches' `done` callbacks, in commit order. Both start
  // on the first submission.
  util::JobQueue writer_queue_{{.name = "Database write"}};
  util::JobQueue completions_{{.name = "Completing a database write"}};
  util::JobQueue checkpoints_{{.name = "Database checkpoint", .run_queued_on_stop = false}};
};

}  // namespace velmor::db
