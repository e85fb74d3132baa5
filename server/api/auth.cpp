// Accounts: POST /api/auth/register, POST /api/auth/login, GET /api/auth/me.
#include "app.hpp"
#include "api/text_fields.hpp"
#include "api/route_table.hpp"
#include "auth/passwords.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;
using nlohmann::json;

namespace {

// Upper limits, in characters (code points), as the registration form counts them: a name of
// USERNAME_LIMIT characters or a password of PASSWORD_LIMIT is refused.
constexpr std::int64_t USERNAME_LIMIT = 20;
constexpr std::int64_t PASSWORD_LIMIT = 50;

// Length is counted in characters, then each byte must be an ASCII letter, digit, '_' or '-', so
// any non-ASCII name is refused: "ab" is too short, a 20-character name too long, "bob_1" passes.
void check_username(const std::string& u) {
  if (util::trim(u).empty()) throw ApiError(400, "Username is required");
  if (utf8_length(u) < 3) throw ApiError(400, "Username must be at least 3 characters");
  if (utf8_length(u) >= USERNAME_LIMIT) throw ApiError(400, "Username must be less than 20 characters");
  for (char c : u) {
    bool okc = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!okc) throw ApiError(400, "Username can only contain letters, numbers, hyphens, and underscores");
  }
}

// local@domain.tld: no white space or '@' in the parts, a dot inside the domain with text on both sides.
bool valid_email(const std::string& e) {
  // At most 254 bytes, with exactly one '@' and at least one character before it.
  if (e.size() > 254) return false;
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  if (has_control_chars(e)) return false;
  for (char c : e)
    if (c == ' ') return false;
  std::string domain = e.substr(at + 1);
  auto dot = domain.find('.', 1);
  return dot != std::string::npos && dot + 1 < domain.size();
}

void check_password(const std::string& p) {
  if (p.empty()) throw ApiError(400, "Password is required");
  // A password must hold 6 to 49 characters.
  if (utf8_length(p) < 6) throw ApiError(400, "Password must be at least 6 characters");
  if (utf8_length(p) >= PASSWORD_LIMIT) throw ApiError(400, "Password must be less than 50 characters");
}

json session_data(const auth::IssuedTokens& t, const json& row) {
  return {{"token", t.access_token},
          {"refreshToken", t.refresh_token},
          {"expiresIn", t.expires_in},
          {"expiresAt", t.expires_at},
          {"user", user_json(row)}};
}

// POST /api/auth/register: a new account with its first session (201).
http::Response register_account(App& app, http::Request& req) {
  const json& body = req.json_object();
  // The username is checked untrimmed, so surrounding spaces fail the character check; the email
  // is trimmed first.
  std::string username = http::require_string(body, "username", 200);
  std::string email = std::string(util::trim(http::require_string(body, "email", 300)));
  std::string password = http::require_string(body, "password", 200);
  std::string display_name = http::optional_string(body, "displayName", 200).value_or("");
  check_username(username);
  if (email.empty()) throw ApiError(400, "Email is required");
  if (!valid_email(email)) throw ApiError(400, "Please enter a valid email address");
  check_password(password);
  // A blank display name becomes the username, and the result may hold at most 50 characters.
  if (util::trim(display_name).empty()) display_name = username;
  if (utf8_length(display_name) > 50) throw ApiError(400, "Display name must be at most 50 characters");
  refuse_control_chars(display_name, "Display name");

  // Hashing and the database work run on the password thread; the lambda holds copies of the
  // fields rather than references into the request.
  return app.on_password_thread([&app, username, email, password, display_name] {
    std::string hash = auth::hash_password(password, app.config.password_cost);
    std::string id = util::new_uuid();
    json row;
    auth::IssuedTokens tokens = app.db->write([&](db::Connection& c) {
      // Both checks and both inserts share one write, so a duplicate found here leaves nothing
      // stored; email is checked first, so when both are taken the answer names the email.
      if (c.query_one("SELECT 1 AS x FROM users WHERE email = ?", {email}))
        throw ApiError(409, "An account with this email already exists");
      if (c.query_one("SELECT 1 AS x FROM users WHERE username = ?", {username}))
        throw ApiError(409, "Username is already taken");
      std::string now = util::now_iso();
      c.execute(
          "INSERT INTO users (id, email, username, display_name, presence_status, last_seen, created_at, "
          "updated_at) VALUES (?, ?, ?, ?, 'online', ?, ?, ?)",
          {id, email, username, display_name, now, now, now});
      c.execute("INSERT INTO user_credentials (user_id, password_hash, updated_at) VALUES (?, ?, ?)",
                {id, hash, now});
      row = *db::Database::fetch_row(c, "users", id);
      // The first session is started inside the same transaction as the account.
      return app.tokens->start_session(c, id, email);
    });
    // The change is published only after the write has returned.
    app.publish_change("users", "INSERT", row);
    return http::ok(session_data(tokens, row), 201);
  });
}

// POST /api/auth/login: a session for the right password; failures are counted per account and address.
http::Response sign_in(App& app, http::Request& req) {
  const json& body = req.json_object();
  std::string email = std::string(util::trim(http::require_string(body, "email", 300)));
  std::string password = http::require_string(body, "password", 200);
  std::string presence = http::optional_string(body, "presenceStatus", 40).value_or("online");
  // Trimming happens before this check, so an email of spaces alone counts as missing.
  if (email.empty() || password.empty()) throw ApiError(400, "Email and password are required");
  if (!is_presence_status(presence)) throw ApiError(400, "presenceStatus is not a valid presence status");

  // Failures are counted per account as tried from one address, and per address; over either limit
  // the password is not even checked.
  std::string address = req.remote;
  // The account key joins the address and the lowercased email with a newline, so emails differing
  // only in letter case from one address share one count.
  std::string account = address + '\n' + util::to_lower(email);
  // The longer of the two waits applies; any positive wait answers 429 before a hash is computed.
  int wait = std::max(app.login_failures_by_account.retry_after(account),
                      app.login_failures_by_address.retry_after(address));
  if (wait > 0) throw http::too_many(kTooManyAttempts, wait);
  return app.on_password_thread([&app, email, password, presence, account, address] {
    auto found = app.db->read([&](db::Connection& c) {
      return c.query_one(
          "SELECT u.id, u.email, k.password_hash FROM users u JOIN user_credentials k ON k.user_id = u.id "
          "WHERE u.email = ?",
          {email});
    });
    // An unknown email still runs one verification against a dummy hash, so it takes about as long
    // as a wrong password; the comma expression then yields false.
    bool good = found ? auth::verify_password((*found)["password_hash"], password)
                      : (auth::verify_password(app.dummy_password_hash(), password), false);
    if (!good) {
      app.login_failures_by_account.failed(account);
      app.login_failures_by_address.failed(address);
      throw ApiError(401, "Invalid email or password");
    }
    // Only the account count is cleared on success; the address count stays as it was.
    app.login_failures_by_account.clear(account);
    const std::string id = (*found)["id"];
    auth::IssuedTokens tokens = app.db->write(
        [&](db::Connection& c) { return app.tokens->start_session(c, id, (*found)["email"].get<std::string>()); });
    // Presence is set after the session starts, and the user row is read afterwards so the reply
    // shows it.
    app.set_presence(id, presence);
    auto row = app.db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", id); });
    // A user removed between the session start and this read gets a 404.
    if (!row) throw ApiError(404, "User not found");
    return http::ok(session_data(tokens, *row));
  });
}

// GET /api/auth/me: the signed-in user.
http::Response current_user(App& app, http::Request& req) {
  auto user = app.require_user(req);
  // The row is read fresh rather than built from what require_user returned.
  auto row = app.db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", user.id); });
  if (!row) throw ApiError(404, "User not found");
  return http::ok({{"user", user_json(*row)}});
}

}  // namespace

void register_auth_routes(App& app) {
  using V = http::bhttp::verb;
  mount(app, {
               {V::post, "/api/auth/register", register_account},
               {V::post, "/api/auth/login", sign_in},
               {V::get, "/api/auth/me", current_user},
           });
}

}  // namespace velmor::api
