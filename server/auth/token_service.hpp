// Sessions and their tokens. An access token is an HS256 JWT (sub, exp, iat, aud, role, email, session_id);
// a refresh token is an opaque random text stored only as its SHA-256 hash and rotated on every use.
// Presenting an already rotated refresh token again revokes its whole session ("family"), except within a
// short grace interval in which concurrent refreshes of several windows get the session's current token.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>
#include <optional>
#include <string>
#include <variant>

#include "db/database.hpp"

namespace velmor::auth {

struct TokenSettings {
  std::string secret;
  std::int64_t access_ttl = 3600;             // seconds
  std::int64_t refresh_ttl = 30 * 24 * 3600;  // seconds
  std::int64_t reuse_interval = 10;           // seconds
};

struct AuthUser {
  std::string id;
  std::string email;
  std::string session_id;
  std::int64_t exp = 0;
};

struct IssuedTokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
  std::int64_t expires_at = 0;
  std::string user_id;
  std::string session_id;
};

enum class TokenError { Missing, Invalid, Expired, SessionEnded, RefreshNotFound, RefreshReused, RefreshExpired };
const char* describe(TokenError e);

class TokenService {
 public:
  TokenService(db::Database& db, TokenSettings settings) : db_(db), s_(std::move(settings)) {}

  // Starts a new session for the user (inside the caller's transaction).
  IssuedTokens start_session(db::Connection& c, const std::string& user_id, const std::string& email);
  std::variant<IssuedTokens, TokenError> refresh(const std::string& refresh_token);

  // Verifies an access token; with check_session the session must not have been signed out.
  std::variant<AuthUser, TokenError> verify_access(const std::string& token, bool check_session = true);

  // Called (outside any transaction) with each session that was signed out or revoked.
  void set_revocation_handler(std::function<void(const std::string& session_id)> fn) { on_revoked_ = std::move(fn); }

  void revoke_session(const std::string& session_id);
  // Revokes every session of the user, or all but `keep_session` when given.
  void revoke_user_sessions(const std::string& user_id, const std::string& keep_session = {});

  // The same three in two steps, for a caller that writes through the writer queue (App::after_commit):
  // the `_in` part inside the transaction, then `revoked` with the sessions it ended once committed.
  std::variant<IssuedTokens, TokenError> refresh_in(db::Connection& c, const std::string& refresh_token,
                                                    std::vector<std::string>& ended);
  std::vector<std::string> revoke_session_in(db::Connection& c, const std::string& session_id);
  std::vector<std::string> revoke_user_sessions_in(db::Connection& c, const std::string& user_id,
                                                   const std::string& keep_session = {});
  void revoked(const std::vector<std::string>& sessions);

  std::string sign_access(const std::string& user_id, const std::string& email, const std::string& session_id,
                          std::int64_t now);
  const TokenSettings& settings() const { return s_; }

 private:
  std::string new_refresh(db::Connection& c, const std::string& session_id, const std::string& user_id,
                          std::int64_t now);

  db::Database& db_;
  TokenSettings s_;
  std::function<void(const std::string&)> on_revoked_;
};

}  // namespace velmor::auth
