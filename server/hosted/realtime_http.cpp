// POST /realtime/v1/api/broadcast: broadcasts sent over HTTP (supabase-js httpSend and its fallback).
#include "app.hpp"
#include "app_routes.hpp"

namespace velmor::hosted {

using http::ApiError;
using nlohmann::json;

namespace {

// POST /realtime/v1/api/broadcast: broadcasts sent over HTTP (202).
http::Response send_broadcasts(App& app, http::Request& req) {
  std::string token = req.bearer_token();
  if (token.empty()) throw ApiError(401, "A signed-in session is required", "no_authorization");
  auto v = app.tokens->verify_access(token);
  auto* user = std::get_if<auth::AuthUser>(&v);
  // Every token error is 401 here, including an ended session, unlike auth_v1's 403.
  if (!user) throw ApiError(401, auth::describe(std::get<auth::TokenError>(v)), "bad_jwt");
  const json& body = req.json_object();
  auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array() || messages->empty())
    throw ApiError(400, "messages must be a non-empty array", "validation_failed");
  // Accepts 1 to 100 messages per request.
  if (messages->size() > 100) throw ApiError(400, "At most 100 messages per request", "validation_failed");
  std::vector<std::pair<std::string, json>> out;
  for (const auto& m : *messages) {
    // Only the presence of a payload is checked below, so any JSON value, null included, passes.
    if (!m.is_object() || !m.contains("topic") || !m["topic"].is_string() || m["topic"].get<std::string>().empty() ||
        !m.contains("event") || !m["event"].is_string())
      throw ApiError(400, "Each message needs a topic and an event", "validation_failed");
    if (!m.contains("payload")) throw ApiError(400, "Each message needs a payload", "validation_failed");
    std::string topic = m["topic"];
    // The channel prefix is dropped, so "realtime:room1" becomes "room1" for the join check, the
    // broadcast check and delivery.
    if (topic.rfind("realtime:", 0) == 0) topic = topic.substr(9);
    if (!app.visibility->may_join(user->id, topic))
      throw ApiError(403, "You may not broadcast on " + topic, "forbidden");
    json message = {{"type", "broadcast"}, {"event", m["event"]}, {"payload", m["payload"]}};
    // A non-empty string is a refusal and becomes the 403 message.
    std::string refusal = app.visibility->check_broadcast(user->id, topic, message);
    if (!refusal.empty()) throw ApiError(403, refusal, "forbidden");
    out.emplace_back(topic, std::move(message));
  }
  // Broadcasts are sent only after all messages passed, so one bad message means none is sent.
  for (const auto& [topic, message] : out) app.broadcast(topic, message["event"], message["payload"]);
  return http::empty_response(202);
}

}  // namespace

void register_realtime_http_routes(App& app) {
  using V = http::bhttp::verb;
  mount(app, {
               {V::post, "/realtime/v1/api/broadcast", send_broadcasts},
           });
}

}  // namespace velmor::hosted
