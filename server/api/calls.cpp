// Calls: initiate, answer, decline, end, fail, the ringing timeout, signalling relay and the ICE server list. Each
// call has a "system" message in its conversation whose metadata follows the call's status, and every
// change is broadcast on "call-events:<user id>" of both parties.
#include "api/calls.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/route_table.hpp"
#include "api/write_reply.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

json call_json(const json& row) {
  return {{"id", row["id"]},
          {"conversationId", row["conversation_id"]},
          {"initiatorId", row["initiator_id"]},
          {"callType", row["call_type"]},
          {"status", row["status"]},
          {"messageId", row["message_id"]},
          {"answeredBy", row["answered_by"]},
          {"endedBy", row["ended_by"]},
          {"startedAt", row["started_at"]},
          {"answeredAt", row["answered_at"]},
          {"endedAt", row["ended_at"]},
          {"durationSeconds", row["duration_seconds"]},
          {"createdAt", row["created_at"]},
          {"updatedAt", row["updated_at"]}};
}

using Event = CallEvent;
void send_events(App& app, const std::vector<Event>& events) { send_call_events(app, events); }

std::vector<std::string> parties(db::Connection& c, const json& call) {
  std::vector<std::string> out;
  for (auto& p : c.query("SELECT user_id FROM conversation_participants WHERE conversation_id = ? ORDER BY joined_at, id",
                         {call["conversation_id"].get<std::string>()}))
    out.push_back(p["user_id"].get<std::string>());
  return out;
}

// Moves a call to a new status, updates its message and returns the event for both parties.
Event move_call(db::Connection& c, Changes& ch, const json& before, const std::string& status, const std::string& by,
                const std::string& event_name) {
  std::string id = before["id"], now = util::now_iso();
  std::int64_t now_s = util::now_unix();
  if (status == "active") {
    c.execute("UPDATE calls SET status = 'active', answered_by = ?, answered_at = ?, updated_at = ? WHERE id = ?",
              {by, now, now, id});
  } else {
    db::Param duration = nullptr;
    if (status == "completed" && before["answered_at"].is_string()) {
      auto row = c.query_one("SELECT CAST(strftime('%s', answered_at) AS INTEGER) AS t FROM calls WHERE id = ?", {id});
      std::int64_t started = row && (*row)["t"].is_number() ? (*row)["t"].get<std::int64_t>() : now_s;
      duration = std::max<std::int64_t>(0, now_s - started);
    }
    db::Param ended_by = by.empty() ? db::Param(nullptr) : db::Param(by);
    c.execute("UPDATE calls SET status = ?, ended_by = ?, ended_at = ?, duration_seconds = ?, updated_at = ? WHERE id = ?",
              {status, ended_by, now, duration, now, id});
  }
  json after = *fetch(c, "calls", id);
  ch.update("calls", after, before);
  if (after["message_id"].is_string()) {
    json meta = {{"callId", id}, {"callType", after["call_type"]}, {"status", status}};
    if (status == "completed") meta["durationSeconds"] = after["duration_seconds"];
    update_message_metadata(c, ch, after["message_id"], meta);
  }
  json payload = {{"callId", id},
                  {"conversationId", after["conversation_id"]},
                  {"initiatorId", after["initiator_id"]},
                  {"callType", after["call_type"]},
                  {"status", status},
                  {"call", call_json(after)}};
  if (event_name == "call_answered") payload["answeredBy"] = by;
  if (event_name == "call_declined") payload["declinedBy"] = by;
  if (event_name == "call_ended") payload["endedBy"] = by;
  if (status == "completed") payload["durationSeconds"] = after["duration_seconds"];
  return {parties(c, after), event_name, payload};
}

json require_call(db::Connection& c, const std::string& id, const std::string& user) {
  auto call = fetch(c, "calls", id);
  if (!call) throw ApiError(404, "Call not found");
  if (!is_participant(c, (*call)["conversation_id"], user)) throw ApiError(403, "You are not a party of this call");
  return *call;
}

// Whom a signal of `user` on call `id` goes to: `target`, which must be the call's other party, or without
// one the other party. Only the call's parties signal, and only while it rings or runs; while it rings, only
// its caller does. So a signal from the callee always follows its answer, and the caller may connect on it.
std::string signal_target(db::Connection& c, const std::string& id, const std::string& user,
                          const std::optional<std::string>& target) {
  json call = require_call(c, id, user);
  if (call["status"] != "ringing" && call["status"] != "active") throw ApiError(409, "Call is not in progress");
  if (call["status"] == "ringing" && call["initiator_id"] != user) throw ApiError(409, "Call has not been answered");
  auto others = other_participants(c, call["conversation_id"], user);
  if (!target) return others.empty() ? std::string() : others.front();
  for (const auto& o : others)
    if (o == *target) return o;
  throw ApiError(403, "Signals can only be sent to the other party of the call");
}

// The most a signal's request (or its realtime message) may carry.
constexpr std::size_t kMaxSignalBytes = 256 * 1024;

// A signal as the parties receive it: its sender as the server knows it, whatever the client claimed.
json signal_payload(const std::string& from, const std::string& to, const json& data) {
  return {{"fromUserId", from}, {"targetUserId", to}, {"data", data}};
}

bool in_call(db::Connection& c, const std::string& user) {
  return c.query_one("SELECT 1 AS x FROM calls k JOIN conversation_participants p ON p.conversation_id = k.conversation_id "
                     "WHERE p.user_id = ? AND k.status IN ('ringing', 'active')",
                     {user})
      .has_value();
}

}  // namespace

void send_call_events(App& app, const std::vector<CallEvent>& events) {
  for (const auto& e : events)
    for (const auto& u : e.users) app.broadcast("call-events:" + u, e.name, e.payload);
}

std::vector<CallEvent> fail_calls_between(db::Connection& c, Changes& ch, const std::string& a, const std::string& b) {
  std::vector<CallEvent> out;
  for (auto& row : c.query("SELECT k.id FROM calls k WHERE k.status IN ('ringing', 'active') "
                           "AND EXISTS (SELECT 1 FROM conversation_participants p WHERE p.conversation_id = k.conversation_id AND p.user_id = ?) "
                           "AND EXISTS (SELECT 1 FROM conversation_participants p WHERE p.conversation_id = k.conversation_id AND p.user_id = ?)",
                           {a, b}))
    out.push_back(move_call(c, ch, *fetch(c, "calls", row["id"].get<std::string>()), "failed", "", "call_failed"));
  return out;
}

void fail_interrupted_calls(Resources& r) {
  // Calls that were ringing or in progress when the server stopped cannot go on: they failed.
  Changes ch;
  std::vector<Event> events;
  r.app.db->write([&](db::Connection& c) {
    for (auto& row : c.query("SELECT id FROM calls WHERE status IN ('ringing', 'active')"))
      events.push_back(move_call(c, ch, *fetch(c, "calls", row["id"].get<std::string>()), "failed", "", "call_failed"));
  });
  ch.publish(r.app);
  send_events(r.app, events);
}

void fail_calls_of_disconnected(Resources& r, const std::string& user_id) {
  Changes ch;
  std::vector<Event> events;
  r.app.db->write([&](db::Connection& c) {
    for (auto& row : c.query("SELECT k.id FROM calls k JOIN conversation_participants p ON p.conversation_id = k.conversation_id "
                             "WHERE p.user_id = ? AND k.status IN ('ringing', 'active')",
                             {user_id}))
      events.push_back(move_call(c, ch, *fetch(c, "calls", row["id"].get<std::string>()), "failed", "", "call_failed"));
  });
  ch.publish(r.app);
  send_events(r.app, events);
}

void sweep_calls(Resources& r) {
  std::string cutoff = util::iso_from_unix(util::now_unix() - r.settings.call_ring_timeout);
  auto due = r.app.db->read([&](db::Connection& c) {
    return c.query("SELECT id FROM calls WHERE status = 'ringing' AND started_at <= ?", {cutoff});
  });
  if (due.empty()) return;
  Changes ch;
  std::vector<Event> events;
  r.app.db->write([&](db::Connection& c) {
    for (auto& row : due) {
      auto call = fetch(c, "calls", row["id"].get<std::string>());
      if (!call || (*call)["status"] != "ringing") continue;
      events.push_back(move_call(c, ch, *call, "missed", "", "call_missed"));
    }
  });
  ch.publish(r.app);
  send_events(r.app, events);
}

namespace {

// GET /api/calls/ice-servers: the ICE servers handed to the peers.
http::Response ice_servers(const ResourcesPtr& r, http::Request& req) {
  r->app.require_user(req);
  return http::ok({{"iceServers", r->settings.ice_servers}});
}

// POST /api/calls/initiate: a ringing call with its "system" message (201).
http::Response initiate_call(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string conv = http::require_string(body, "conversationId", 100);
  std::string type = http::require_string(body, "callType", 20);
  if (type != "voice" && type != "video") throw ApiError(400, "callType must be voice or video");
  App::limit(r->app.limits.call_starts, "Too many calls started", user.id, conv);
  auto events = std::make_shared<std::vector<Event>>();
  return write_then_reply(r, [user, conv, type, events](db::Connection& c, Changes& ch) {
    require_participant(c, conv, user.id);
    require_contacts(c, conv, user.id);
    auto others = other_participants(c, conv, user.id);
    if (others.empty()) throw ApiError(400, "No participant found for call");
    for (const auto& o : others)
      if (is_bot(c, o)) throw ApiError(400, "AI bots cannot take calls");
    if (in_call(c, user.id)) throw ApiError(409, "User is currently on another call");
    for (const auto& o : others)
      if (in_call(c, o)) throw ApiError(409, "User is currently on another call");
    std::string id = util::new_uuid(), now = util::now_iso();
    c.execute("INSERT INTO calls (id, conversation_id, initiator_id, call_type, status, started_at, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, 'ringing', ?, ?, ?)",
              {id, conv, user.id, type, now, now, now});
    json msg = insert_message(c, ch, conv, user.id, type == "voice" ? "Voice call" : "Video call", "system",
                              {{"callId", id}, {"callType", type}, {"status", "ringing"}});
    c.execute("UPDATE calls SET message_id = ? WHERE id = ?", {msg["id"].get<std::string>(), id});
    json call = *fetch(c, "calls", id);
    ch.insert("calls", call);
    std::vector<std::string> users = others;
    users.insert(users.begin(), user.id);
    events->push_back({users, "call_ringing",
                       {{"callId", id}, {"conversationId", conv}, {"initiatorId", user.id}, {"callType", type},
                        {"status", "ringing"}, {"call", call_json(call)}}});
    return call_json(call);
  }, [r, events](json& out) {
    send_events(r->app, *events);
    return http::ok({{"call", std::move(out)}}, 201);
  });
}

// A party's answer, decline, end or failure of a call: the call's next status and its events.
http::Response change_call(const ResourcesPtr& r, http::Request& req, const std::string& action) {
  auto user = r->app.require_user(req);
  std::string id = req.params["callId"];
  auto events_ptr = std::make_shared<std::vector<Event>>();
  return write_then_reply(r, [user, id, action, events_ptr](db::Connection& c, Changes& ch) {
    auto& events = *events_ptr;
    json call = require_call(c, id, user.id);
    std::string status = call["status"];
    bool initiator = call["initiator_id"] == user.id;
    if (action == "answer" || action == "decline") {
      if (initiator)
        throw ApiError(403, action == "answer" ? "Only the person being called can answer"
                                               : "Only the person being called can decline");
      if (status != "ringing") throw ApiError(409, "Call is not ringing");
      if (action == "answer") {
        events.push_back(move_call(c, ch, call, "active", user.id, "call_answered"));
      } else {
        events.push_back(move_call(c, ch, call, "declined", user.id, "call_declined"));
      }
    } else if (action == "fail") {
      // An answered call whose media never connected between the two: failed, for both parties.
      if (status != "active") throw ApiError(409, "Call is not in progress");
      events.push_back(move_call(c, ch, call, "failed", user.id, "call_failed"));
    } else {  // end
      if (status == "ringing") {
        // The caller cancelling a ringing call leaves it missed for the callee; the callee ending it declines.
        events.push_back(initiator ? move_call(c, ch, call, "missed", user.id, "call_ended")
                                   : move_call(c, ch, call, "declined", user.id, "call_declined"));
      } else if (status == "active") {
        events.push_back(move_call(c, ch, call, "completed", user.id, "call_ended"));
      } else {
        throw ApiError(409, "Call has already ended");
      }
    }
    return call_json(*fetch(c, "calls", id));
  }, [r, events_ptr](json& out) {
    send_events(r->app, *events_ptr);
    return http::ok({{"call", std::move(out)}});
  });
}

// POST /api/calls/:callId/answer, /decline, /end and /fail.
http::Response answer_call(const ResourcesPtr& r, http::Request& req) { return change_call(r, req, "answer"); }
http::Response decline_call(const ResourcesPtr& r, http::Request& req) { return change_call(r, req, "decline"); }
http::Response end_call(const ResourcesPtr& r, http::Request& req) { return change_call(r, req, "end"); }
http::Response fail_call(const ResourcesPtr& r, http::Request& req) { return change_call(r, req, "fail"); }

// POST /api/calls/:callId/signal: a signal relayed on the call's channel.
http::Response relay_signal(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string type = http::optional_string(body, "type", 40).value_or("signal");
  if (type != "signal") throw ApiError(400, "type must be \"signal\"");
  if (!body.contains("data") || body["data"].is_null()) throw ApiError(400, "data is required");
  auto target = http::optional_string(body, "targetUserId", 100);
  std::string id = req.params["callId"];
  std::string to = r->app.db->read([&](db::Connection& c) { return signal_target(c, id, user.id, target); });
  r->app.broadcast("call-signaling:" + id, "signal", signal_payload(user.id, to, body["data"]));
  return http::ok({{"success", true}});
}

http::RouteOptions signal_options() {
  http::RouteOptions o;
  o.max_body = kMaxSignalBytes;
  return o;
}

// The same signals sent straight over the realtime socket, with the same checks: a member of a call's
// channel (only its parties can join it) sends nothing but signals of a ringing or running call, to the
// other party, under its own id. Returns why a message is refused, or nothing.
std::string check_realtime_signal(const ResourcesPtr& r, const std::string& user, const std::string& id, json& message) {
  if (user.empty()) return "A signed-in session is required";
  auto event = message.find("event");
  if (event == message.end() || *event != "signal") return "Only signals can be sent on a call's channel";
  auto payload = message.find("payload");
  if (payload == message.end() || !payload->is_object()) return "payload must be an object";
  auto data = payload->find("data");
  if (data == payload->end() || data->is_null()) return "data is required";
  if (data->dump(-1, ' ', false, json::error_handler_t::replace).size() > kMaxSignalBytes) return "The signal is too large";
  try {
    auto target = http::optional_string(*payload, "targetUserId", 100);
    std::string to = r->app.db->read([&](db::Connection& c) { return signal_target(c, id, user, target); });
    message = {{"type", "broadcast"}, {"event", "signal"}, {"payload", signal_payload(user, to, *data)}};
    return {};
  } catch (const ApiError& e) {
    return e.what();
  }
}

}  // namespace

void register_call_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
               {V::get, "/api/calls/ice-servers", ice_servers},
               {V::post, "/api/calls/initiate", initiate_call},
               {V::post, "/api/calls/:callId/answer", answer_call},
               {V::post, "/api/calls/:callId/decline", decline_call},
               {V::post, "/api/calls/:callId/end", end_call},
               {V::post, "/api/calls/:callId/fail", fail_call},
               {V::post, "/api/calls/:callId/signal", relay_signal, signal_options()},
           });
  r->app.visibility->add_broadcast_rule(
      "call-signaling:", [r](const std::string& user, const std::string& id, json& message) {
        return check_realtime_signal(r, user, id, message);
      });
}

}  // namespace velmor::api
