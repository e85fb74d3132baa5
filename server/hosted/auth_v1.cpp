// The hosted project's session endpoints that supabase-js calls:
// GET /auth/v1/user, POST /auth/v1/token?grant_type=refresh_token, POST /auth/v1/logout?scope=...
#include "app.hpp"
#include "app_routes.hpp"
#include "util/text.hpp"

namespace velmor::hosted {

using http::ApiError;
using nlohmann::json;

namespace {

// Each user is reported as a confirmed, non-anonymous email user with the "authenticated" role.
// Confirmation time reuses created_at, and username and display_name go under user_metadata.
json gotrue_user(const json& row) {
  return {{"id", row["id"]},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", row["email"]},
          {"email_confirmed_at", row["created_at"]},
          {"phone", ""},
          {"app_metadata", {{"provider", "email"}, {"providers", json::array({"email"})}}},
          {"user_metadata", {{"username", row["username"]}, {"display_name", row["display_name"]}}},
          {"identities", json::array()},
          {"created_at", row["created_at"]},
          {"updated_at", row["updated_at"]},
          {"is_anonymous", false}};
}

// The anon key is a valid bearer value but names no session, so it gets the same 401 as no token.
// An ended session gets 403 session_not_found, and every other token error gets 403 bad_jwt with
// its description.
auth::AuthUser user_of(App& app, const http::Request& req) {
  std::string token = req.bearer_token();
  if (token.empty() || token == app.config.anon_key) throw ApiError(401, "This endpoint requires a valid Bearer token", "no_authorization");
  auto v = app.tokens->verify_access(token);
  if (auto* u = std::get_if<auth::AuthUser>(&v)) return *u;
  auto e = std::get<auth::TokenError>(v);
  if (e == auth::TokenError::SessionEnded) throw ApiError(403, "Session from session_id claim in JWT does not exist", "session_not_found");
  throw ApiError(403, std::string("invalid JWT: ") + auth::describe(e), "bad_jwt");
}

// GET /auth/v1/user: the signed-in user as the hosted project describes it.
http::Response user(App& app, http::Request& req) {
  auto u = user_of(app, req);
  // A valid token whose user row has since been deleted ends in the 404 below.
  auto row = app.db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", u.id); });
  if (!row) throw ApiError(404, "User not found", "user_not_found");
  return http::json_response(200, gotrue_user(*row));
}

// POST /auth/v1/token?grant_type=refresh_token: new tokens for a refresh token (rotated).
http::Response refresh_session(App& app, http::Request& req) {
  // The grant_type must be present and exactly "refresh_token"; a missing grant_type gives the
  // same 400 as any other value.
  auto grant = req.query.find("grant_type");
  if (grant == req.query.end() || grant->second != "refresh_token")
    throw ApiError(400, "Unsupported grant type (only refresh_token)", "unsupported_grant_type");
  const json& body = req.json_object();
  auto it = body.find("refresh_token");
  // Rejects a missing, non-string or empty refresh_token before any database work.
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
    throw ApiError(400, "refresh_token is required", "validation_failed");
  // Rotated through the writer queue (no I/O thread waits for it); the reply once committed.
  struct Refresh {
    std::string token;
    // Filled by refresh_in and passed to revoked whatever the outcome.
    std::vector<std::string> ended;
    // Stays empty until the transaction callback runs.
    std::optional<std::variant<auth::IssuedTokens, auth::TokenError>> result;
    std::optional<json> user;
  };
  // Shared so the state outlives this call and both callbacks see the same object.
  auto s = std::make_shared<Refresh>();
  s->token = it->get<std::string>();
  return app.after_commit(
      [&app, s](db::Connection& c) {
        // The user row is read in the same transaction, and only when the refresh succeeded.
        s->result = app.tokens->refresh_in(c, s->token, s->ended);
        if (auto* t = std::get_if<auth::IssuedTokens>(&*s->result)) s->user = db::Database::fetch_row(c, "users", t->user_id);
      },
      [&app, s] {
        // Runs on failure too, with whatever refresh_in put in ended.
        app.tokens->revoked(s->ended);
        if (auto* e = std::get_if<auth::TokenError>(&*s->result)) {
          // RefreshReused maps to refresh_token_already_used; every other token error maps to
          // refresh_token_not_found.
          const char* code = *e == auth::TokenError::RefreshReused ? "refresh_token_already_used"
                                                                   : "refresh_token_not_found";
          return error_response(http::ErrorStyle::Hosted, 400, auth::describe(*e), code);
        }
        // The tokens were issued but the user row is missing: 400 here, where user() gives 404.
        if (!s->user) return error_response(http::ErrorStyle::Hosted, 400, "User not found", "user_not_found");
        auto& t = std::get<auth::IssuedTokens>(*s->result);
        return http::json_response(200, {{"access_token", t.access_token},
                                         {"token_type", "bearer"},
                                         {"expires_in", t.expires_in},
                                         {"expires_at", t.expires_at},
                                         {"refresh_token", t.refresh_token},
                                         {"user", gotrue_user(*s->user)}});
      });
}

// POST /auth/v1/logout?scope=global|local|others: ends the sessions the scope covers (204).
http::Response sign_out(App& app, http::Request& req) {
  auto u = user_of(app, req);
  // Scope defaults to global when absent.
  std::string scope = req.query.count("scope") ? req.query.at("scope") : "global";
  if (scope != "local" && scope != "others" && scope != "global")
    throw ApiError(400, "scope must be global, local or others", "validation_failed");
  auto ended = std::make_shared<std::vector<std::string>>();
  return app.after_commit(
      [&app, ended, scope, u](db::Connection& c) {
        // "local" ends only the token's own session, "others" ends every session of the user but
        // this one, and "global" ends them all.
        if (scope == "local") *ended = app.tokens->revoke_session_in(c, u.session_id);
        else if (scope == "others") *ended = app.tokens->revoke_user_sessions_in(c, u.id, u.session_id);
        else *ended = app.tokens->revoke_user_sessions_in(c, u.id);
      },
      [&app, ended] {
        // The in-memory revocation happens only after the commit, then the 204 goes out with no
        // body.
        app.tokens->revoked(*ended);
        return http::empty_response(204);
      });
}

}  // namespace

// Mounts the three session routes.
void register_auth_v1_routes(App& app) {
  using V = http::bhttp::verb;
  mount(app, {
               {V::get, "/auth/v1/user", user},
               {V::post, "/auth/v1/token", refresh_session},
               {V::post, "/auth/v1/logout", sign_out},
           });
}

}  // namespace velmor::hosted
