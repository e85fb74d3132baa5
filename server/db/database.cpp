#include "db/database.hpp"

#include "db/catalog.hpp"
#include "db/migrations.hpp"

#include <algorithm>
#include <future>
#include <iostream>

namespace velmor::db {

Connection::Connection(const std::filesystem::path& file) {
  int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    throw Error("Failed to open database " + file.string() + ": " + msg, rc);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  exec_script("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
}

Connection::~Connection() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  if (db_) sqlite3_close(db_);
}

void Connection::fail(const std::string& what, int rc) {
  throw Error(what + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_) ? sqlite3_extended_errcode(db_) : rc);
}

void Connection::exec_script(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw Error("SQL script failed: " + msg, sqlite3_extended_errcode(db_));
  }
}

sqlite3_stmt* Connection::prepare(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  if (rc != SQLITE_OK) fail("Failed to prepare statement", rc);
  cache_.emplace(sql, st);
  return st;
}

void Connection::bind_all(sqlite3_stmt* st, const Params& params) {
  int n = 1;
  for (const auto& p : params) {
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(st, n);
          else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(st, n, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(st, n, v);
          else if constexpr (std::is_same_v<T, bool>) return sqlite3_bind_int(st, n, v ? 1 : 0);
          else return sqlite3_bind_text(st, n, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        p);
    if (rc != SQLITE_OK) fail("Failed to bind parameter", rc);
    ++n;
  }
}

std::int64_t Connection::execute(const std::string& sql, const Params& params) {
  sqlite3_stmt* st = prepare(sql);
  bind_all(st, params);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    int ext = sqlite3_extended_errcode(db_);
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(st);
    throw Error("Statement failed: " + msg, ext);
  }
  sqlite3_reset(st);
  return sqlite3_changes64(db_);
}

std::vector<json> Connection::query(const std::string& sql, const Params& params) {
  sqlite3_stmt* st = prepare(sql);
  bind_all(st, params);
  std::vector<json> rows;
  int cols = sqlite3_column_count(st);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    json row = json::object();
    for (int i = 0; i < cols; ++i) {
      const char* name = sqlite3_column_name(st, i);
      switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: row[name] = sqlite3_column_int64(st, i); break;
        case SQLITE_FLOAT: row[name] = sqlite3_column_double(st, i); break;
        case SQLITE_NULL: row[name] = nullptr; break;
        default: {
          auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          row[name] = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    int ext = sqlite3_extended_errcode(db_);
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(st);
    throw Error("Query failed: " + msg, ext);
  }
  sqlite3_reset(st);
  return rows;
}

void Connection::each_row(const std::string& sql, const Params& params, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* st = prepare(sql);
  bind_all(st, params);
  int rc;
  try {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
  } catch (...) {
    sqlite3_reset(st);
    throw;
  }
  if (rc != SQLITE_DONE) {
    int ext = sqlite3_extended_errcode(db_);
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(st);
    throw Error("Query failed: " + msg, ext);
  }
  sqlite3_reset(st);
}

std::optional<json> Connection::query_one(const std::string& sql, const Params& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

Lease::~Lease() {
  if (owner_ && conn_) owner_->give_back(std::move(conn_));
}

Database::Database(std::filesystem::path file, std::size_t max_connections)
    : file_(std::move(file)), max_connections_(max_connections == 0 ? 1 : max_connections) {
  auto lease = acquire();
  apply_migrations(*lease);
}

Database::~Database() { stop_writer(); }

namespace {
// Writes taken into one transaction at most; what arrives meanwhile waits for the next one.
constexpr std::size_t kMaxBatch = 256;
}  // namespace

bool Database::enqueue(Pending& p) {
  std::lock_guard lock(queue_mutex_);
  if (writer_stopping_) return false;
  queue_.push_back(std::move(p));
  if (!draining_) {
    draining_ = true;
    writer_queue_.post([this] { drain(); });
  }
  return true;
}

void Database::submit(Job job, Done done) {
  Pending p{std::move(job), std::move(done)};
  if (!enqueue(p)) p.done(std::make_exception_ptr(std::runtime_error("The database is closed")));
}

bool Database::write_on_writer(Job job) {
  // Shared with the completion, which may still be returning when the waiting caller has moved on.
  auto finished = std::make_shared<std::promise<void>>();
  auto outcome = finished->get_future();
  Pending p{std::move(job),
            [finished](std::exception_ptr failure) {
              if (failure)
                finished->set_exception(failure);
              else
                finished->set_value();
            },
            true};
  if (!enqueue(p)) return false;
  outcome.get();
  return true;
}

void Database::stop_writer() {
  {
    std::lock_guard lock(queue_mutex_);
    writer_stopping_ = true;
  }
  // The writer runs what is queued, and the completions that it hands on, before their threads end. Called
  // from a `done` callback, the completion thread ends by itself once its queue is empty.
  writer_queue_.stop();
  completions_.stop();
  checkpoints_.stop();
}

void Database::drain() {
  writer_thread_id_.store(std::this_thread::get_id());
  for (;;) {
    std::vector<Pending> batch;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      std::size_t n = std::min(queue_.size(), kMaxBatch);
      batch.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    std::vector<std::exception_ptr> outcome;
    {
      std::lock_guard lock(write_mutex_);
      outcome = run_batch(batch);
    }
    checkpoint_if_due();
    // The waiting callers go on at once; the rest is completed in commit order on the completion thread
    // while this thread takes the next batch.
    auto ready = std::make_shared<std::vector<std::pair<Done, std::exception_ptr>>>();
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (!batch[i].waiting) ready->emplace_back(std::move(batch[i].done), outcome[i]);
    if (!ready->empty())
      completions_.post([ready] {
        for (auto& [done, failure] : *ready) {
          try {
            done(failure);
          } catch (const std::exception& e) {
            std::cerr << "Completing a database write failed: " << e.what() << std::endl;
          } catch (...) {
            std::cerr << "Completing a database write failed" << std::endl;
          }
        }
      });
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (batch[i].waiting) batch[i].done(outcome[i]);
  }
}

std::vector<std::exception_ptr> Database::run_batch(std::vector<Pending>& batch) {
  std::vector<std::exception_ptr> outcome(batch.size());
  Connection* c = nullptr;
  try {
    c = &writer();
  } catch (...) {
    std::fill(outcome.begin(), outcome.end(), std::current_exception());
    return outcome;
  }
  auto in_transaction = [&] { return sqlite3_get_autocommit(c->raw()) == 0; };
  auto abandon = [&] {
    if (!in_transaction()) return;
    try {
      c->execute("ROLLBACK");
    } catch (...) {
    }
  };
  // The jobs [first, i) share the open transaction; when it is lost, so are their writes.
  std::size_t first = 0;
  bool open = false;
  auto lose_open = [&](std::size_t end, const std::exception_ptr& why) {
    for (std::size_t k = first; k < end; ++k)
      if (!outcome[k]) outcome[k] = why;
    open = false;
  };
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (!open) {
      try {
        c->execute("BEGIN IMMEDIATE");
      } catch (...) {
        outcome[i] = std::current_exception();
        abandon();
        continue;
      }
      open = true;
      first = i;
    }
    try {
      c->execute("SAVEPOINT job");
      batch[i].job(*c);
      c->execute("RELEASE job");
    } catch (...) {
      outcome[i] = std::current_exception();
      bool undone = false;
      if (in_transaction()) {
        try {
          c->execute("ROLLBACK TO job");
          c->execute("RELEASE job");
          undone = true;
        } catch (...) {
        }
      }
      if (!undone) {
        // SQLite ended the whole transaction (a full disk, an I/O error) or the job's part could not be
        // undone alone: the batch's earlier writes are not stored either.
        abandon();
        lose_open(i, outcome[i]);
      }
    }
  }
  if (open) {
    try {
      c->execute("COMMIT");
    } catch (...) {
      auto why = std::current_exception();
      abandon();
      lose_open(batch.size(), why);
    }
  }
  return outcome;
}

Lease Database::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(c));
    }
    if (open_count_ < max_connections_) {
      ++open_count_;
      lock.unlock();
      try {
        return Lease(this, std::make_unique<Connection>(file_));
      } catch (...) {
        std::lock_guard again(mutex_);
        --open_count_;
        throw;
      }
    }
    available_.wait(lock);
  }
}

Connection& Database::writer() {
  if (!writer_) {
    writer_ = std::make_unique<Connection>(file_);
    // Replaces SQLite's automatic checkpoint on this connection (see checkpoint_if_due).
    sqlite3_wal_hook(writer_->raw(), &Database::on_wal_commit, this);
  }
  return *writer_;
}

int Database::on_wal_commit(void* self, sqlite3*, const char*, int pages) {
  static_cast<Database*>(self)->wal_pages_.store(pages);
  return SQLITE_OK;
}

namespace {
// SQLite's own threshold for its automatic checkpoint.
constexpr int kCheckpointPages = 1000;
// A log this long (about 40 MiB) is checkpointed by the writer itself between two batches: under writes
// that never pause, a checkpoint beside them never catches up with the log's end, and the log can only
// start again from its beginning once one has.
constexpr int kWriterCheckpointPages = 10000;
}  // namespace

// Past the threshold, a passive checkpoint runs on a thread of its own with a pooled connection: it copies
// what no reader still needs back into the database while the writer goes on (once a checkpoint has
// caught up, the next write starts the log from its beginning again).
void Database::checkpoint_if_due() {
  if (wal_pages_.load() >= kWriterCheckpointPages) {
    std::lock_guard lock(write_mutex_);
    int rc = sqlite3_wal_checkpoint_v2(writer().raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      std::cerr << "Database checkpoint failed: " << sqlite3_errstr(rc) << std::endl;
    wal_pages_.store(0);
    return;
  }
  if (wal_pages_.load() < kCheckpointPages || checkpoint_queued_.exchange(true)) return;
  bool queued = checkpoints_.post([this] {
    try {
      auto lease = acquire();
      int rc = sqlite3_wal_checkpoint_v2(lease->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
        std::cerr << "Database checkpoint failed: " << sqlite3_errstr(rc) << std::endl;
    } catch (const std::exception& e) {
      std::cerr << "Database checkpoint failed: " << e.what() << std::endl;
    }
    checkpoint_queued_.store(false);
  });
  if (!queued) checkpoint_queued_.store(false);
}

void Database::give_back(std::unique_ptr<Connection> c) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
  }
  available_.notify_one();
}

std::optional<json> Database::fetch_row(Connection& c, const std::string& table, const std::string& id) {
  const TableInfo* info = find_table(table);
  if (!info) return std::nullopt;
  // The table name comes from the fixed catalog, never from outside input.
  auto row = c.query_one("SELECT * FROM " + info->name + " WHERE id = ?", {id});
  if (!row) return std::nullopt;
  shape_row(*info, *row);
  return row;
}

int Database::schema_version() {
  auto lease = acquire();
  return current_version(*lease);
}

}  // namespace velmor::db
