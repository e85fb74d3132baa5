// Users and presence: PUT /api/users/presence. Profile routes belong here too.
#include "app.hpp"
#include "api/route_table.hpp"

namespace velmor::api {

using http::ApiError;
using nlohmann::json;

namespace {

// PUT /api/users/presence: the signed-in user's presence status.
http::Response set_presence(App& app, http::Request& req) {
  auto user = app.require_user(req);
  const json& body = req.json_object();
  std::string status = http::require_string(body, "presenceStatus", 40);
  if (!is_presence_status(status)) throw ApiError(400, "presenceStatus is not a valid presence status");
  app.set_presence(user.id, status);
  auto row = app.db->read([&](db::Connection& c) { return db::Database::fetch_row(c, "users", user.id); });
  if (!row) throw ApiError(404, "User not found");
  return http::ok({{"user", user_json(*row)}});
}

}  // namespace

void register_user_routes(App& app) {
  using V = http::bhttp::verb;
  mount(app, {
               {V::put, "/api/users/presence", set_presence},
           });
}

}  // namespace velmor::api
