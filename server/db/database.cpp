#include "db/database.hpp"

#include "db/catalog.hpp"
#include "db/migrations.hpp"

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

Database::~Database() = default;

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
  if (!writer_) writer_ = std::make_unique<Connection>(file_);
  return *writer_;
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
