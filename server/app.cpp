#include "app.hpp"
#include "api/resources.hpp"

#include <iostream>

#include "auth/passwords.hpp"
#include "http/http_session.hpp"
#include "util/text.hpp"

namespace velmor {

using nlohmann::json;

// Overview: Builds the server's shared services and wires them together. The constructor locks
// down the data folder, then creates the database, tokens, visibility, hub and realtime context in
// the order each needs the one before it, and finally registers each route module. after_commit
// and on_password_thread return a deferred reply: its work runs later on the database writer or a
// password thread, and the reply is handed back through the session's Completion. The rest covers
// sender rate limits, the bearer-token check, presence changes split into a write step and a
// publish step, and the users row's reply form.
App::App(Config c) : config(std::move(c)), cors(config.cors_origins) {
  // Accounts, messages and uploads are the owner's alone, whatever the umask (also for a folder that an
  // earlier version created open to everyone).
  std::filesystem::create_directories(config.data_dir);
  owner_only(config.data_dir, true);
  owner_only(http::HttpSession::prepare_body_dir(config.data_dir), true);
  config.jwt_secret = load_or_create_secret(config);
  db = std::make_unique<db::Database>(config.data_dir / "velmor.db");
  // These files are restricted only once the database has opened them. owner_only skips a file
  // that does not exist yet, such as a WAL that was never created.
  for (const char* f : {"velmor.db", "velmor.db-wal", "velmor.db-shm"}) owner_only(config.data_dir / f, false);
  auth::TokenSettings ts;
  ts.secret = config.jwt_secret;
  ts.access_ttl = config.access_ttl;
  ts.refresh_ttl = config.refresh_ttl;
  // tokens and visibility need db, the hub needs visibility, and the realtime context holds
  // references to all three, so these members are created in exactly this order.
  tokens = std::make_unique<auth::TokenService>(*db, ts);
  visibility = std::make_unique<realtime::Visibility>(*db);
  hub = std::make_unique<realtime::Hub>(*visibility);
  realtime = std::make_unique<realtime::RealtimeContext>(
      realtime::RealtimeContext{*hub, *visibility, *tokens, config.ws_max_message, config.ws_queue_limit});
  send_budget = std::make_unique<realtime::SendBudget>(config.ws_queue_total);
  realtime->queue_bytes_limit = config.ws_queue_bytes;
  // A raw pointer into send_budget. App owns both, so it stays valid as long as the context.
  realtime->budget = send_budget.get();
  hub->set_max_connections_per_user(config.max_connections_per_user);
  // A signed-out or revoked session keeps no channel: what it joined is closed at once.
  tokens->set_revocation_handler([this](const std::string& session_id) { hub->close_session(session_id); });
  // This uses the same config.password_cost as real hashes, so a check against it costs the same
  // as a real one.
  dummy_hash_ = auth::hash_password(util::random_token(16), config.password_cost);
  passwords = std::make_unique<util::JobQueue>(util::JobQueue::Options{.name = "Password check",
                                                                       .threads = config.password_workers,
                                                                       .limit = config.password_queue,
                                                                       .run_queued_on_stop = false});

  // Called on the I/O thread of the connection that went away: the write is queued for the writer, and the
  // rest (publishing, the modules' handlers) runs once it committed, on the completion thread.
  hub->set_last_connection_handler([this](const std::string& user_id) {
    // The module handlers run in every outcome: after the publish, after a failed write, and after
    // a failed read or submit. Each exception is logged on its own, so one failing handler does
    // not stop the rest.
    auto handlers = [this, user_id] {
      for (const auto& handler : last_connection_handlers_) {
        try {
          handler(user_id);
        } catch (const std::exception& e) {
          std::cerr << "Failed to handle a user's last disconnection: " << e.what() << std::endl;
        }
      }
    };
    try {
      // A user who chose to appear offline keeps that choice for the next start of the program (contacts
      // see both as offline); everyone else is "offline" until the program connects again.
      auto row = db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", user_id); });
      // For such a user nothing is written or published, and the on_last_connection handlers are
      // not run either.
      if (row && (*row)["presence_status"] == "appear_offline") return;
      // Shared, so the writer-thread lambda fills before/after and the completion lambda publishes
      // from them.
      auto change = std::make_shared<PresenceChange>(PresenceChange{user_id, "offline", {}, {}});
      db->submit([change](db::Connection& c) { change->write(c); },
                 [this, change, handlers](std::exception_ptr failure) {
                   // When the write failed, the failure is logged and nothing is published, but
                   // the handlers still run.
                   if (failure) {
                     try {
                       std::rethrow_exception(failure);
                     } catch (const std::exception& e) {
                       std::cerr << "Failed to set presence offline: " << e.what() << std::endl;
                     }
                   } else {
                     change->publish(*this);
                   }
                   handlers();
                 });
    } catch (const std::exception& e) {
      // Catches a throw from the read or from submit itself, which means no completion will come.
      std::cerr << "Failed to set presence offline: " << e.what() << std::endl;
      handlers();
    }
  });

  api::register_auth_routes(*this);
  api::register_user_routes(*this);
  if (config.test_routes) api::register_test_routes(*this);
  api::register_resource_routes(*this);
  hosted::register_auth_v1_routes(*this);
  hosted::register_realtime_http_routes(*this);
}

App::~App() {
  // Called before the unique_ptr members are destroyed, so that completions still find the hub and
  // tokens alive.
  if (db) db->stop_writer();
}

http::Response App::after_commit(std::function<void(db::Connection&)> work, std::function<http::Response()> committed) {
  http::Response r;
  // Nothing is submitted until the session calls this with its Completion.
  r.deferred = [this, work = std::move(work), committed = std::move(committed)](http::Completion done) mutable {
    db->submit(std::move(work), [done = std::move(done), committed = std::move(committed)](std::exception_ptr failure) {
      http::Response res;
      if (!failure) {
        try {
          // committed runs only after a successful write. Its throw is turned into the failure, so
          // it takes the same error-reply path as a failed write.
          res = committed();
        } catch (...) {
          failure = std::current_exception();
        }
      }
      if (failure) res = http::error_reply(http::ErrorStyle::Envelope, failure, "Database write");
      done(std::move(res));
    });
  };
  return r;
}

void owner_only(const std::filesystem::path& p, bool directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A missing path is skipped silently, with no log.
  if (!fs::exists(p, ec)) return;
  // With replace, all other permission bits are cleared: folders become 0700 and files 0600.
  fs::permissions(p, directory ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace, ec);
  if (ec) std::cerr << "Cannot restrict " << p.string() << " to its owner: " << ec.message() << std::endl;
}

http::Response App::on_password_thread(std::function<http::Response()> work) {
  http::Response r;
  r.deferred = [this, work = std::move(work)](http::Completion done) {
    auto job = [work, done] {
      http::Response res;
      try {
        res = work();
      } catch (const http::ApiError& e) {
        res = http::fail(e.status(), e.what());
      } catch (const std::exception& e) {
        if (http::is_disk_full(e)) {
          http::report_disk_full();
          res = http::fail(507, http::kDiskFull);
        } else {
          std::cerr << "Password request failed: " << e.what() << std::endl;
          res = http::fail(500, "Internal server error");
        }
      }
      done(std::move(res));
    };
    // post returns false when the queue is full. The job is then dropped and the reply is 429 with
    // a one-second retry.
    if (!passwords->post(job))
      done(http::error_reply(http::ErrorStyle::Envelope, std::make_exception_ptr(http::too_many(kTooManyAttempts, 1)), {}));
  };
  return r;
}

void App::limit(util::SendLimiter& limiter, const char* what, const std::string& sender,
                const std::string& conversation) {
  // take returns the seconds to wait, and 0 when a token was taken.
  if (int wait = limiter.take(sender, conversation)) throw http::too_many(what, wait);
}

void App::limit_message(util::SendLimiter& count, const char* what, std::size_t bytes, const std::string& sender,
                        const std::string& conversation) {
  // One timestamp is shared by all four calls, so the checks and the takes refer to the same
  // instant.
  auto now = util::RateClock::now();
  auto cost = static_cast<double>(bytes);
  // wait only checks and take spends, so a refusal at either check spends nothing from either
  // limiter.
  if (int wait = count.wait(sender, conversation, now)) throw http::too_many(what, wait);
  if (int wait = limits.message_bytes.wait(sender, conversation, now, cost))
    throw http::too_many(kTooMuchMessageData, wait);
  // Another request of the sender may have taken the tokens meanwhile: then this one is refused after all.
  if (int wait = count.take(sender, conversation, now)) throw http::too_many(what, wait);
  limits.message_bytes.take(sender, conversation, now, cost);
}

auth::AuthUser App::require_user(const http::Request& req) {
  std::string token = req.bearer_token();
  // A missing token gets the code no_authorization. Any token error gets token_expired when
  // expired, else bad_jwt.
  if (token.empty()) throw http::ApiError(401, "Authentication required", "no_authorization");
  auto v = tokens->verify_access(token);
  if (auto* u = std::get_if<auth::AuthUser>(&v)) return *u;
  auto err = std::get<auth::TokenError>(v);
  throw http::ApiError(401, auth::describe(err), err == auth::TokenError::Expired ? "token_expired" : "bad_jwt");
}

void App::PresenceChange::write(db::Connection& c) {
  // before is read inside the same transaction as the update, so before and after bracket exactly
  // this write.
  before = db::Database::fetch_row(c, "users", user_id);
  // An unchanged status or a missing user writes nothing, so last_seen is not touched and after
  // stays empty. For example, setting "away" when "away" is stored leaves publish with nothing to
  // send.
  if (!before || (*before)["presence_status"] == status) return;
  std::string now = util::now_iso();
  c.execute("UPDATE users SET presence_status = ?, last_seen = ?, updated_at = ? WHERE id = ?",
            {status, now, now, user_id});
  after = db::Database::fetch_row(c, "users", user_id);
}

void App::PresenceChange::publish(App& app) const {
  if (after) app.publish_change("users", "UPDATE", *after, *before);
}

void App::set_presence(const std::string& user_id, const std::string& status) {
  PresenceChange change{user_id, status, {}, {}};
  // Waits for the commit on the calling thread, then publishes from that same thread.
  db->write([&](db::Connection& c) { change.write(c); });
  change.publish(*this);
}

json user_json(const json& row) {
  // A column missing from the row becomes JSON null in the reply.
  auto text = [&](const char* k) -> json {
    auto it = row.find(k);
    return it == row.end() ? json() : *it;
  };
  return {{"id", text("id")},
          {"email", text("email")},
          {"username", text("username")},
          {"displayName", text("display_name")},
          {"personalMessage", text("personal_message")},
          {"displayPictureUrl", text("display_picture_url")},
          {"presenceStatus", text("presence_status")},
          {"lastSeen", text("last_seen")},
          {"isAiBot", row.value("is_ai_bot", false)},
          {"createdAt", text("created_at")},
          {"updatedAt", text("updated_at")}};
}

// Matches exactly and case-sensitively against these eight values.
bool is_presence_status(const std::string& s) {
  static const char* all[] = {"online", "away", "be_right_back", "on_the_phone", "out_to_lunch",
                              "busy",   "appear_offline", "offline"};
  for (const char* a : all)
    if (s == a) return true;
  return false;
}

}  // namespace velmor
