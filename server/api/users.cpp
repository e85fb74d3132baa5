// Users and presence: PUT /api/users/presence. Profile routes belong here too.
#include "app.hpp"
#include "api/route_table.hpp"

namespace velmor::api {

using http::ApiError;
using nlohmann::json;

namespace {

// PUT /api/users/presence: the signed-in user's presence status.
http::Response set_presence(App& app, http::Request& req) {
  // Throws 401 before the body is read when there is no valid access token.
  auto user = app.require_user(req);
  const json& body = req.json_object();
  std::string status = http::require_string(body, "presenceStatus", 40);
  if (!is_presence_status(status)) throw ApiError(400, "presenceStatus is not a valid presence status");
  // Shared between the writer-thread lambda, which fills before and after, and the completion
  // lambda that reads them.
  auto change = std::make_shared<App::PresenceChange>(App::PresenceChange{user.id, status, {}, {}});
  return app.after_commit([change](db::Connection& c) { change->write(c); },
                          [change, &app] {
                            // An empty before means no users row exists for the id, so nothing was
                            // written and the reply is 404.
                            if (!change->before) throw ApiError(404, "User not found");
                            change->publish(app);
                            // after is empty when the status was already stored, and then the
                            // unchanged row is returned.
                            return http::ok({{"user", user_json(change->after ? *change->after : *change->before)}});
                          });
}

}  // namespace

void register_user_routes(App& app) {
  using V = http::bhttp::verb;
  mount(app, {
               {V::put, "/api/users/presence", set_presence},
           });
}

}  // namespace velmor::api
