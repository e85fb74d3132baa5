// The hosted project's session endpoints that supabase-js calls:
// GET /auth/v1/user, POST /auth/v1/token?grant_type=refresh_token, POST /auth/v1/logout?scope=...
#include "app.hpp"
#include "app_routes.hpp"
#include "util/text.hpp"

namespace velmor::hosted {

using http::ApiError;
using nlohmann::json;

namespace {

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
  auto row = app.db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", u.id); });
  if (!row) throw ApiError(404, "User not found", "user_not_found");
  return http::json_response(200, gotrue_user(*row));
}

// POST /auth/v1/token?grant_type=refresh_token: new tokens for a refresh token (rotated).
http::Response refresh_session(App& app, http::Request& req) {
  auto grant = req.query.find("grant_type");
  if (grant == req.query.end() || grant->second != "refresh_token")
    throw ApiError(400, "Unsupported grant type (only refresh_token)", "unsupported_grant_type");
  const json& body = req.json_object();
  auto it = body.find("refresh_token");
  if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
    throw ApiError(400, "refresh_token is required", "validation_failed");
  auto r = app.tokens->refresh(it->get<std::string>());
  if (auto* e = std::get_if<auth::TokenError>(&r)) {
    const char* code = *e == auth::TokenError::RefreshReused ? "refresh_token_already_used"
                                                             : "refresh_token_not_found";
    throw ApiError(400, auth::describe(*e), code);
  }
  auto& t = std::get<auth::IssuedTokens>(r);
  auto row = app.db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", t.user_id); });
  if (!row) throw ApiError(400, "User not found", "user_not_found");
  return http::json_response(200, {{"access_token", t.access_token},
                                   {"token_type", "bearer"},
                                   {"expires_in", t.expires_in},
                                   {"expires_at", t.expires_at},
                                   {"refresh_token", t.refresh_token},
                                   {"user", gotrue_user(*row)}});
}

// POST /auth/v1/logout?scope=global|local|others: ends the sessions the scope covers (204).
http::Response sign_out(App& app, http::Request& req) {
  auto u = user_of(app, req);
  std::string scope = req.query.count("scope") ? req.query.at("scope") : "global";
  if (scope == "local") app.tokens->revoke_session(u.session_id);
  else if (scope == "others") app.tokens->revoke_user_sessions(u.id, u.session_id);
  else if (scope == "global") app.tokens->revoke_user_sessions(u.id);
  else throw ApiError(400, "scope must be global, local or others", "validation_failed");
  return http::empty_response(204);
}

}  // namespace

void register_auth_v1_routes(App& app) {
  using V = http::bhttp::verb;
  mount(app, {
               {V::get, "/auth/v1/user", user},
               {V::post, "/auth/v1/token", refresh_session},
               {V::post, "/auth/v1/logout", sign_out},
           });
}

}  // namespace velmor::hosted
