// The server's shared services, handed to every route module: settings, database, tokens, realtime hub.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "auth/failure_limiter.hpp"
#include "auth/token_service.hpp"
#include "config.hpp"
#include "db/database.hpp"
#include "http/cors.hpp"
#include "http/listener.hpp"
#include "http/router.hpp"
#include "realtime/hub.hpp"
#include "realtime/visibility.hpp"
#include "realtime/websocket_session.hpp"
#include "util/job_queue.hpp"

namespace velmor {

class App {
 public:
  explicit App(Config config);
  // Finishes the queued database writes while the services their replies use still exist.
  ~App();

  Config config;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<auth::TokenService> tokens;
  std::unique_ptr<realtime::Visibility> visibility;
  std::unique_ptr<realtime::Hub> hub;
  // The bytes queued for sending on all realtime connections (config.ws_queue_total).
  std::unique_ptr<realtime::SendBudget> send_budget;
  std::unique_ptr<realtime::RealtimeContext> realtime;
  http::Router router;
  http::Cors cors;
  http::ConnectionCounter connections;
  // The connections that wait for a request head (to make room near the connection limit).
  http::WaitingConnections waiting;
  // Connections being refused at the connection limit (each only until its 503 is out).
  http::ConnectionCounter refusals;
  // Password hashing and checks (argon2id, slow on purpose), off the network threads. The queue is bounded:
  // a check that finds it full is refused at once (429) instead of piling up memory and latency.
  std::unique_ptr<util::JobQueue> passwords;
  // Failed sign-ins per (address, account), with a higher cap per address on top: every local client
  // shares one address, so one process guessing one account must not lock the other accounts out,
  // while a flood over many accounts is still refused. Contact requests to unknown addresses per user.
  auth::FailureLimiter login_failures_by_account{10, std::chrono::seconds(60)};
  auth::FailureLimiter login_failures_by_address{100, std::chrono::seconds(60)};
  auth::FailureLimiter contact_lookups{10, std::chrono::seconds(60)};

  // How fast one sender may send each kind of thing (config.limits); beyond it 429 with Retry-After.
  struct SendLimiters {
    explicit SendLimiters(const SendLimits& l)
        : messages(l.messages), message_bytes(l.message_bytes), nudges(l.nudges), winks(l.winks),
          voice_clips(l.voice_clips), file_offers(l.file_offers), call_starts(l.call_starts),
          contact_requests(l.contact_requests), picture_uploads(l.picture_uploads) {}
    util::SendLimiter messages, message_bytes, nudges, winks, voice_clips, file_offers, call_starts, contact_requests,
        picture_uploads;
  };
  SendLimiters limits{config.limits};
  // Takes one token of `limiter` for the sender (and conversation, when there is one); when the sender is
  // over the limit throws http::too_many(what, seconds): 429 "<what>, try again in N seconds", Retry-After.
  static void limit(util::SendLimiter& limiter, const char* what, const std::string& sender,
                    const std::string& conversation = {});
  // The same for a message of `bytes` bytes: one token of `count` (its kind) and `bytes` of the sender's
  // byte budget, both or neither.
  void limit_message(util::SendLimiter& count, const char* what, std::size_t bytes, const std::string& sender,
                     const std::string& conversation);

  // A reply computed by `work` on the password threads: 429 "Too many attempts, try again in 1 second" when
  // their queue is full; an ApiError becomes its reply, as in the router.
  http::Response on_password_thread(std::function<http::Response()> work);

  // A reply that waits for the database's writer thread: `work` runs in the next group-commit transaction
  // (see db::Database::submit) and, once that committed, `committed` makes the reply on the completion
  // thread, in commit order (publish the changes there, so subscribers see them in that order). A failure of
  // either becomes its reply as in the router: ApiError's status and text, 507 for a full disk, else 500.
  http::Response after_commit(std::function<void(db::Connection&)> work, std::function<http::Response()> committed);

  // The signed-in user of a request ("Authorization: Bearer <access token>"); throws ApiError 401.
  auth::AuthUser require_user(const http::Request& req);

  // Publishes a row change and a broadcast (shortcuts to the hub).
  // The users rows go out with the columns the front end reads only.
  void publish_change(const std::string& table, const std::string& type, const nlohmann::json& record,
                      const nlohmann::json& old_record = nlohmann::json()) {
    hub->publish_change(table, type, record, old_record);
  }
  void publish_changes(const std::vector<realtime::RowChange>& changes) { hub->publish_changes(changes); }
  void broadcast(const std::string& topic, const std::string& event, const nlohmann::json& payload) {
    hub->broadcast(topic, event, payload);
  }

  // A password hash to verify against when the account does not exist, so both cases take the same time.
  const std::string& dummy_password_hash() const { return dummy_hash_; }

  // Sets the user's presence_status, publishing the users UPDATE when it changed.
  void set_presence(const std::string& user_id, const std::string& status);
  // The same in two steps, for a caller that writes through after_commit: `write` in the transaction, then
  // `publish` once committed. `after` stays empty when nothing changed; `before` when there is no such user.
  struct PresenceChange {
    std::string user_id, status;
    std::optional<nlohmann::json> before, after;
    void write(db::Connection& c);
    void publish(App& app) const;
  };

  // Adds work to do when a user's last realtime connection goes away (after the presence turns "offline").
  // Modules add theirs while the routes are registered, before the server accepts connections.
  void on_last_connection(std::function<void(const std::string& user_id)> fn) {
    last_connection_handlers_.push_back(std::move(fn));
  }

 private:
  std::string dummy_hash_;
  std::vector<std::function<void(const std::string&)>> last_connection_handlers_;
};

// Restricts a file (0600) or folder (0700) to its owner; logs when it cannot.
void owner_only(const std::filesystem::path& p, bool directory);

// The beginnings of 429 texts (http::too_many adds ", try again in N seconds"): failed sign-ins and contact
// look-ups, and the byte budget of messages (a flood of large handwriting pictures).
inline constexpr const char* kTooManyAttempts = "Too many attempts";
inline constexpr const char* kTooMuchMessageData = "Too much message data";

// Route modules (one file each under api/ and hosted/).
namespace api {
void register_auth_routes(App& app);
void register_user_routes(App& app);
void register_test_routes(App& app);
}  // namespace api
namespace hosted {
void register_auth_v1_routes(App& app);
void register_realtime_http_routes(App& app);
}  // namespace hosted

// User record helpers shared by the modules.
// The CurrentUser form (camelCase keys) of a users row.
nlohmann::json user_json(const nlohmann::json& row);
bool is_presence_status(const std::string& s);

}  // namespace velmor
