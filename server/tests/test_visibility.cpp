/*
 * Checks realtime::Visibility against a database seeded through the DbTest fixture. It covers
 * which users each table row's change reaches, who may join which topic, and how broadcast rules
 * refuse or rewrite what members send. Rows are plain JSON objects, and an audience is a set of
 * user ids plus an everyone flag.
 */
#include "fixture.hpp"
#include "realtime/visibility.hpp"

using namespace velmor;
using nlohmann::json;

TEST_F(DbTest, EveryFeedTableHasItsAudience) {
  for (auto id : {"alice", "bob", "carol"}) user(id);
  conversation("c-ab", {"alice", "bob"});
  // A pending contact from bob to alice is enough to link them, so each sees the other's users
  // row. Carol has no relation, so only she sees hers.
  database->write([](db::Connection& c) {
    c.execute("INSERT INTO contacts (id, user_id, contact_user_id, status, created_at, updated_at) "
              "VALUES ('k1', 'bob', 'alice', 'pending', 't', 't')");
  });
  realtime::Visibility v(*database);
  struct Case {
    const char* table;
    json row;
    // The user ids expected to receive the row; when everyone is true the set is empty and the row
    // goes to all.
    std::set<std::string> sees;
    bool everyone;
  };
  // A message reaches the members of its conversation, not merely its sender, so an unknown
  // conversation reaches nobody. user_credentials rows reach no one.
  const Case cases[] = {
      // A users row: the user and whoever holds a relation with it, in either direction; bots are everyone's.
      {"users", {{"id", "alice"}}, {"alice", "bob"}, false},
      {"users", {{"id", "bob"}}, {"alice", "bob"}, false},
      {"users", {{"id", "carol"}}, {"carol"}, false},
      {"users", {{"id", "bot"}, {"is_ai_bot", true}}, {}, true},
      {"contacts", {{"id", "k"}, {"user_id", "alice"}, {"contact_user_id", "bob"}}, {"alice", "bob"}, false},
      {"contact_groups", {{"id", "g"}, {"user_id", "alice"}}, {"alice"}, false},
      {"contact_group_memberships", {{"id", "m"}, {"group_id", "g"}, {"user_id", "alice"}}, {"alice"}, false},
      {"messages", {{"id", "m"}, {"conversation_id", "c-ab"}, {"sender_id", "alice"}}, {"alice", "bob"}, false},
      {"messages", {{"id", "m"}, {"conversation_id", "no-such"}, {"sender_id", "alice"}}, {}, false},
      {"file_transfer_requests", {{"id", "f"}, {"sender_id", "alice"}, {"receiver_id", "bob"}}, {"alice", "bob"}, false},
      {"calls", {{"id", "k"}, {"conversation_id", "c-ab"}}, {"alice", "bob"}, false},
      {"ai_messages", {{"id", "a"}, {"user_id", "carol"}}, {"carol"}, false},
      {"user_credentials", {{"user_id", "alice"}}, {}, false},
  };
  for (const auto& c : cases) {
    auto a = v.row_audience(c.table, c.row);
    EXPECT_EQ(a.everyone, c.everyone) << c.table;
    EXPECT_EQ(a.users, c.sees) << c.table << " " << c.row.dump();
  }
  // An UPDATE that moves a row tells both the old and the new parties.
  auto moved = v.audience("contacts", {{"user_id", "alice"}, {"contact_user_id", "carol"}},
                          {{"user_id", "alice"}, {"contact_user_id", "bob"}});
  // The first row is the new one and the second the old one: the audiences of both are joined, so
  // carol, the new party, and bob, the old one, both hear of it.
  EXPECT_EQ(moved.users, (std::set<std::string>{"alice", "bob", "carol"}));
  // DELETE: the old row decides.
  EXPECT_EQ(v.audience("contact_groups", nullptr, {{"user_id", "bob"}}).users, std::set<std::string>{"bob"});
}

TEST_F(DbTest, RestrictedTopics) {
  for (auto id : {"alice", "bob", "carol"}) user(id);
  conversation("c-ab", {"alice", "bob"});
  database->write([](db::Connection& c) {
    c.execute("INSERT INTO calls (id, conversation_id, initiator_id, call_type, started_at, created_at, updated_at) "
              "VALUES ('call1', 'c-ab', 'alice', 'voice', 't', 't', 't')");
  });
  realtime::Visibility v(*database);
  // A call-events topic ending in a user id admits only that user.
  EXPECT_TRUE(v.may_join("alice", "call-events:alice"));
  EXPECT_FALSE(v.may_join("bob", "call-events:alice"));
  // A call-signaling topic admits the members of the call's conversation; a call id with no row
  // admits nobody.
  EXPECT_TRUE(v.may_join("bob", "call-signaling:call1"));
  EXPECT_FALSE(v.may_join("carol", "call-signaling:call1"));
  EXPECT_FALSE(v.may_join("alice", "call-signaling:no-call"));
  EXPECT_TRUE(v.may_join("alice", "conversation:c-ab"));
  EXPECT_FALSE(v.may_join("carol", "conversation:c-ab"));
  EXPECT_TRUE(v.may_join("carol", "presence:online"));
  EXPECT_TRUE(v.may_join("carol", "conversation-messages-c-ab"));  // a change feed: rows are filtered instead
  // An empty user id is refused even on a topic that is otherwise open.
  EXPECT_FALSE(v.may_join("", "presence:online"));
  // A rule added for a prefix takes over that prefix: this one refuses everyone, closing a topic
  // that was open a line earlier.
  v.add_topic_rule("presence:", [](const std::string&, const std::string&) { return false; });
  EXPECT_FALSE(v.may_join("carol", "presence:online"));
}

TEST_F(DbTest, BroadcastRulesCheckAndRewriteWhatMembersSend) {
  realtime::Visibility v(*database);
  // The rule gets the user, the topic after its prefix and the message by reference. A non-empty
  // return refuses with that reason; an empty one accepts. Here it overwrites fromUserId with the
  // sending user.
  v.add_broadcast_rule("call-signaling:", [](const std::string& user, const std::string& rest, json& message) {
    if (user.empty()) return std::string("expired");
    if (rest != "call1") return std::string("not this call");
    message["payload"]["fromUserId"] = user;
    return std::string();
  });
  struct Case {
    const char* user;
    const char* topic;
    std::string refusal;
    json from;  // the sender the message names afterwards (null: unchanged)
  };
  const Case cases[] = {
      {"alice", "call-signaling:call1", "", "alice"},
      {"", "call-signaling:call1", "expired", nullptr},
      {"alice", "call-signaling:call2", "not this call", nullptr},
      // Topics without a rule: every member may broadcast, the message as it was sent.
      {"alice", "conversation:c-ab", "", "mallory"},
      {"alice", "call-events:alice", "", "mallory"},
  };
  for (const auto& c : cases) {
    // The message is rebuilt for each case because a rule may rewrite it in place.
    json message = {{"type", "broadcast"}, {"event", "signal"}, {"payload", {{"fromUserId", "mallory"}}}};
    EXPECT_EQ(v.check_broadcast(c.user, c.topic, message), c.refusal) << c.topic;
    // A null expectation means the sender field is not checked for that case.
    if (!c.from.is_null()) {
      EXPECT_EQ(message["payload"]["fromUserId"], c.from) << c.topic;
    }
  }
}
