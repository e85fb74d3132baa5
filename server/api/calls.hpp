// Calls: their routes, the call events and the calls' periodic work.
#pragma once

#include <string>
#include <vector>

#include "api/resources.hpp"

namespace velmor::api {

void register_call_routes(const ResourcesPtr& r);

// A call event for the "call-events:<user id>" channels of `users`.
struct CallEvent {
  std::vector<std::string> users;
  std::string name;
  json payload;
};
// Ends the ringing or active calls between two users as "failed" (after a block); the events go out with
// send_call_events once the transaction committed.
std::vector<CallEvent> fail_calls_between(db::Connection& c, Changes& ch, const std::string& a, const std::string& b);
void send_call_events(App& app, const std::vector<CallEvent>& events);

// Periodic work (run by the sweeper).
void sweep_calls(Resources& r);
void fail_interrupted_calls(Resources& r);
// Ends the ringing or active calls of a user who has no realtime connection left as "failed".
void fail_calls_of_disconnected(Resources& r, const std::string& user_id);

}  // namespace velmor::api
