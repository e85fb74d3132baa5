// Who may see what on the realtime service.
//  - Row changes: the audience of a row is computed once per change (see audience()); a subscriber receives
//    the change only when its signed-in user is in the audience.
//  - Channel topics: a signed-in user may join any topic except those a rule restricts (see may_join()).
//  - Client broadcasts: on a topic with a broadcast rule, a message goes out only as the rule lets it (see
//    check_broadcast()); elsewhere every member may broadcast.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace velmor::realtime {

using json = nlohmann::json;

struct Audience {
  bool everyone = false;  // every signed-in user
  std::set<std::string> users;
  // users rows: the viewers the row's user has blocked, who see it "offline" (Visibility::masked).
  std::set<std::string> presence_hidden;
  bool allows(const std::string& user_id) const { return everyone || users.count(user_id) > 0; }
  void merge(const Audience& o) {
    everyone = everyone || o.everyone;
    users.insert(o.users.begin(), o.users.end());
    presence_hidden.insert(o.presence_hidden.begin(), o.presence_hidden.end());
  }
};

// Restricts a topic prefix: fn(user id, the rest of the topic after the prefix) -> may join.
using TopicRule = std::function<bool(const std::string& user_id, const std::string& rest)>;
// Checks a broadcast a member sends on a topic prefix: fn(sender's user id, the rest of the topic, the
// {type, event, payload} message, which it may rewrite) -> the reason of a refusal, empty when it may go.
// The sender's id is empty when its session has expired.
using BroadcastRule = std::function<std::string(const std::string& user_id, const std::string& rest, json& message)>;

class Visibility {
 public:
  explicit Visibility(db::Database& db);

  // Audience of one row change. For UPDATE the old row's audience is added, so that a row that moves away
  // from a user still tells that user.
  Audience audience(const std::string& table, const json& record, const json& old_record);
  Audience row_audience(const std::string& table, const json& row);
  // A row as the feeds deliver it: users rows with the columns the front end reads only.
  static json delivered(const std::string& table, const json& row);
  // A users row as a blocked contact sees it: "offline", whatever the user's status.
  static json masked(const json& users_row);

  // A user appears offline to the contacts it blocked, on every feed and presence channel.
  std::set<std::string> blocked_by(const std::string& user_id);  // whom the user blocked
  std::set<std::string> blockers_of(const std::string& user_id);  // who blocked the user

  // Later rules for the same prefix replace earlier ones.
  void add_topic_rule(const std::string& prefix, TopicRule rule);
  // `topic` without the "realtime:" prefix.
  bool may_join(const std::string& user_id, const std::string& topic) const;
  void add_broadcast_rule(const std::string& prefix, BroadcastRule rule);
  // `topic` without the "realtime:" prefix; empty when the message may go out (as rewritten).
  std::string check_broadcast(const std::string& user_id, const std::string& topic, json& message) const;

  std::set<std::string> conversation_participants(const std::string& conversation_id);

 private:
  db::Database& db_;
  std::vector<std::pair<std::string, TopicRule>> rules_;
  std::vector<std::pair<std::string, BroadcastRule>> broadcast_rules_;
};

}  // namespace velmor::realtime
