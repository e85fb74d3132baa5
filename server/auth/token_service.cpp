/*
 * Issues and checks session tokens. Starting a session inserts a session row and a hashed refresh
 * token and signs an access token. Refresh swaps a refresh token for new ones, and revocation
 * marks sessions and their live refresh tokens ended. Public calls open their own write
 * transaction and call the revocation handler after it returns, while the `_in` variants run
 * inside a caller's transaction and hand back the ended session ids. Refresh-token revoked_at and
 * expires_at hold unix seconds, while session timestamps are ISO text.
 */
#include "auth/token_service.hpp"

#include "auth/jwt.hpp"
#include "util/text.hpp"

namespace velmor::auth {

using nlohmann::json;

const char* describe(TokenError e) {
  switch (e) {
    case TokenError::Missing: return "Missing access token";
    case TokenError::Invalid: return "Invalid access token";
    case TokenError::Expired: return "Access token has expired";
    case TokenError::SessionEnded: return "Session has ended";
    case TokenError::RefreshNotFound: return "Invalid Refresh Token: Refresh Token Not Found";
    case TokenError::RefreshReused: return "Invalid Refresh Token: Already Used";
    case TokenError::RefreshExpired: return "Invalid Refresh Token: Refresh Token Expired";
  }
  // Reached only for a value outside the listed enumerators.
  return "Invalid token";
}

std::string TokenService::sign_access(const std::string& user_id, const std::string& email,
                                      const std::string& session_id, std::int64_t now) {
  // exp is iat plus access_ttl: with now 1000 and the default 3600, the token expires at 4600.
  json claims = {{"sub", user_id},       {"email", email},       {"aud", "authenticated"},
                 {"role", "authenticated"}, {"iat", now},          {"exp", now + s_.access_ttl},
                 {"session_id", session_id}, {"iss", "velmor-server"}};
  return sign_hs256(claims, s_.secret);
}

std::string TokenService::new_refresh(db::Connection& c, const std::string& session_id, const std::string& user_id,
                                      std::int64_t now) {
  // Only the SHA-256 hex of the token is stored, so the plain token exists only in the returned
  // value and cannot be read back from the table.
  std::string token = util::random_token(32);
  c.execute(
      "INSERT INTO refresh_tokens (id, session_id, user_id, token_hash, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {util::new_uuid(), session_id, user_id, util::sha256_hex(token), util::now_iso(), now + s_.refresh_ttl});
  return token;
}

IssuedTokens TokenService::start_session(db::Connection& c, const std::string& user_id, const std::string& email) {
  // A single `now` drives the refresh expiry, the access claims and expires_at, so they agree to
  // the second.
  std::int64_t now = util::now_unix();
  IssuedTokens t;
  t.session_id = util::new_uuid();
  t.user_id = user_id;
  c.execute("INSERT INTO auth_sessions (id, user_id, created_at) VALUES (?, ?, ?)",
            {t.session_id, user_id, util::now_iso()});
  t.refresh_token = new_refresh(c, t.session_id, user_id, now);
  t.access_token = sign_access(user_id, email, t.session_id, now);
  t.expires_in = s_.access_ttl;
  t.expires_at = now + s_.access_ttl;
  return t;
}

std::variant<IssuedTokens, TokenError> TokenService::refresh(const std::string& refresh_token) {
  std::vector<std::string> ended;
  // The closure runs inside the write transaction and fills `ended` there. The handler is called
  // only after write has returned, outside the transaction.
  auto result = db_.write([&](db::Connection& c) { return refresh_in(c, refresh_token, ended); });
  revoked(ended);
  return result;
}

std::variant<IssuedTokens, TokenError> TokenService::refresh_in(db::Connection& c, const std::string& refresh_token,
                                                                std::vector<std::string>& ended) {
  // Empty or over-long input is answered as unknown without a query.
  if (refresh_token.empty() || refresh_token.size() > 512) return TokenError::RefreshNotFound;
  std::string hash = util::sha256_hex(refresh_token);
  std::int64_t now = util::now_unix();
  {
    auto row = c.query_one(
        "SELECT r.id, r.session_id, r.user_id, r.expires_at, r.revoked_at, r.replaced_by, s.revoked_at AS "
        "session_revoked, u.email FROM refresh_tokens r JOIN auth_sessions s ON s.id = r.session_id "
        "JOIN users u ON u.id = r.user_id WHERE r.token_hash = ?",
        {hash});
    if (!row) return TokenError::RefreshNotFound;
    const std::string session_id = (*row)["session_id"];
    const std::string user_id = (*row)["user_id"];
    const std::string email = (*row)["email"];
    // A token of a signed-out session reads as unknown rather than as expired or reused.
    if (!(*row)["session_revoked"].is_null()) return TokenError::RefreshNotFound;
    // Expiry is exclusive: a token whose expires_at equals now is already expired.
    if ((*row)["expires_at"].get<std::int64_t>() <= now) return TokenError::RefreshExpired;
    IssuedTokens t;
    t.session_id = session_id;
    t.user_id = user_id;
    // A revoked token was rotated before or ended with its session, so presenting it again is
    // reuse unless the grace check below lets it through.
    if (!(*row)["revoked_at"].is_null()) {
      std::int64_t revoked_at = (*row)["revoked_at"].get<std::int64_t>();
      auto current = c.query_one(
          "SELECT id FROM refresh_tokens WHERE session_id = ? AND revoked_at IS NULL ORDER BY created_at DESC LIMIT 1",
          {session_id});
      // Grace needs both a recent revocation and a still-live token in the session. With a token
      // rotated at 100 and the default 10 s, showing it again at 105 gives 5 < 10 and continues.
      // At 110 the whole session ends.
      if (now - revoked_at < s_.reuse_interval && current) {
        // A concurrent refresh of the same token (several windows share one stored session): the session
        // goes on, and this caller gets its own new refresh token beside the one handed out first.
      } else {
        c.execute("UPDATE auth_sessions SET revoked_at = ? WHERE id = ?", {util::now_iso(), session_id});
        c.execute("UPDATE refresh_tokens SET revoked_at = ? WHERE session_id = ? AND revoked_at IS NULL",
                  {now, session_id});
        // Collected rather than reported here, since the caller notifies only once the transaction
        // is over.
        ended.push_back(session_id);
        return TokenError::RefreshReused;
      }
    } else {
      // Rotation: this stored time is what the grace check compares against when the same token is
      // shown again.
      c.execute("UPDATE refresh_tokens SET revoked_at = ? WHERE id = ?", {now, (*row)["id"].get<std::string>()});
    }
    t.refresh_token = new_refresh(c, session_id, user_id, now);
    c.execute("UPDATE auth_sessions SET refreshed_at = ? WHERE id = ?", {util::now_iso(), session_id});
    t.access_token = sign_access(user_id, email, session_id, now);
    t.expires_in = s_.access_ttl;
    t.expires_at = now + s_.access_ttl;
    return t;
  }
}

std::variant<AuthUser, TokenError> TokenService::verify_access(const std::string& token, bool check_session) {
  if (token.empty()) return TokenError::Missing;
  // An expired signature is reported as Expired, kept apart from Invalid.
  auto r = verify_hs256(token, s_.secret, util::now_unix());
  if (r.status == JwtStatus::Expired) return TokenError::Expired;
  if (!r.ok() || !r.claims.contains("role") || r.claims["role"] != "authenticated") return TokenError::Invalid;
  AuthUser u;
  u.id = r.claims["sub"].get<std::string>();
  u.exp = r.claims["exp"].get<std::int64_t>();
  // email and session_id are optional claims, taken only when they are strings and otherwise left
  // empty.
  if (auto e = r.claims.find("email"); e != r.claims.end() && e->is_string()) u.email = *e;
  if (auto s = r.claims.find("session_id"); s != r.claims.end() && s->is_string()) u.session_id = *s;
  if (check_session) {
    // With check_session, a token without a session id cannot be matched to a session and is
    // rejected.
    if (u.session_id.empty()) return TokenError::Invalid;
    auto row = db_.read([&](db::Connection& c) {
      // Matching user_id too means a session id paired with another user's sub finds no row. A
      // missing row and a revoked one both give SessionEnded.
      return c.query_one("SELECT revoked_at FROM auth_sessions WHERE id = ? AND user_id = ?", {u.session_id, u.id});
    });
    if (!row || !(*row)["revoked_at"].is_null()) return TokenError::SessionEnded;
  }
  return u;
}

void TokenService::revoked(const std::vector<std::string>& sessions) {
  // Without a handler the list is dropped.
  if (!on_revoked_) return;
  for (const auto& s : sessions) on_revoked_(s);
}

void TokenService::revoke_session(const std::string& session_id) {
  revoked(db_.write([&](db::Connection& c) { return revoke_session_in(c, session_id); }));
}

std::vector<std::string> TokenService::revoke_session_in(db::Connection& c, const std::string& session_id) {
  std::int64_t now = util::now_unix();
  // `revoked_at IS NULL` keeps the first revocation time of an already ended session. The id is
  // returned either way, so the handler hears of it even when no row changed.
  c.execute("UPDATE auth_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", {util::now_iso(), session_id});
  c.execute("UPDATE refresh_tokens SET revoked_at = ? WHERE session_id = ? AND revoked_at IS NULL", {now, session_id});
  return {session_id};
}

void TokenService::revoke_user_sessions(const std::string& user_id, const std::string& keep_session) {
  revoked(db_.write([&](db::Connection& c) { return revoke_user_sessions_in(c, user_id, keep_session); }));
}

std::vector<std::string> TokenService::revoke_user_sessions_in(db::Connection& c, const std::string& user_id,
                                                               const std::string& keep_session) {
  std::int64_t now = util::now_unix();
  std::vector<std::string> ended;
  // Sessions are listed before the updates, so the result holds only those this call ends and not
  // ones revoked earlier.
  for (auto& row : c.query("SELECT id FROM auth_sessions WHERE user_id = ? AND id <> ? AND revoked_at IS NULL",
                           {user_id, keep_session}))
    ended.push_back(row["id"].get<std::string>());
  c.execute("UPDATE auth_sessions SET revoked_at = ? WHERE user_id = ? AND id <> ? AND revoked_at IS NULL",
            {util::now_iso(), user_id, keep_session});
  c.execute("UPDATE refresh_tokens SET revoked_at = ? WHERE user_id = ? AND session_id <> ? AND revoked_at IS NULL",
            {now, user_id, keep_session});
  return ended;
}

}  // namespace velmor::auth
