/*
 * Answers three questions with database reads: which users receive a row change, which topics a
 * user may join, and whether a member's broadcast may go out. The constructor registers the
 * restricted topic prefixes. row_audience maps each table to users, taken either from the row's
 * own columns or from the participants of its conversation. audience combines the audiences of the
 * new and old rows.
 */
#include "realtime/visibility.hpp"

namespace velmor::realtime {

namespace {
// Only a non-empty string counts, so a missing, null or non-string column adds nobody.
void add_text(Audience& a, const json& row, const char* column) {
  if (!row.is_object()) return;
  auto it = row.find(column);
  if (it != row.end() && it->is_string() && !it->get<std::string>().empty()) a.users.insert(it->get<std::string>());
}
std::string text_of(const json& row, const char* column) {
  if (!row.is_object()) return {};
  auto it = row.find(column);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

Visibility::Visibility(db::Database& db) : db_(db) {
  // A user's call events are the user's alone.
  add_topic_rule("call-events:", [](const std::string& user, const std::string& rest) { return rest == user; });
  // A call's signalling channel: the participants of the call's conversation.
  add_topic_rule("call-signaling:", [this](const std::string& user, const std::string& call_id) {
    // The join is true only when the user takes part in the conversation that the call belongs to.
    auto row = db_.read([&](db::Connection& c) {
      return c.query_one(
          "SELECT 1 AS ok FROM calls k JOIN conversation_participants p ON p.conversation_id = k.conversation_id "
          "WHERE k.id = ? AND p.user_id = ?",
          {call_id, user});
    });
    return row.has_value();
  });
  // A conversation's typing presence: its participants.
  add_topic_rule("conversation:", [this](const std::string& user, const std::string& conversation_id) {
    return conversation_participants(conversation_id).count(user) > 0;
  });
}

std::set<std::string> Visibility::conversation_participants(const std::string& conversation_id) {
  std::set<std::string> out;
  // An empty id returns an empty set without a query, so rows that have no conversation reach
  // nobody.
  if (conversation_id.empty()) return out;
  auto rows = db_.read([&](db::Connection& c) {
    return c.query("SELECT user_id FROM conversation_participants WHERE conversation_id = ?", {conversation_id});
  });
  for (auto& r : rows) out.insert(r["user_id"].get<std::string>());
  return out;
}

Audience Visibility::row_audience(const std::string& table, const json& row) {
  Audience a;
  if (table == "users") {
    // The user itself and whoever has a relation with it in either direction (a pending request too, so
    // that the request card can show its sender); bots are everyone's.
    std::string id = text_of(row, "id");
    if (id.empty()) return a;
    auto bot = row.is_object() ? row.find("is_ai_bot") : row.end();
    if (bot != row.end() && bot->is_boolean() && bot->get<bool>()) {
      a.everyone = true;
      return a;
    }
    a.users.insert(id);
    auto rows = db_.read([&](db::Connection& c) {
      // The first half lists the users who hold this user as a contact, and these are never
      // hidden. The second half lists this user's own contacts, flagged when this user blocked
      // them. If u1 blocked u2, the users row of u1 goes to u2 with u2 in presence_hidden.
      return c.query("SELECT user_id AS u, 0 AS hidden FROM contacts WHERE contact_user_id = ? UNION ALL "
                     "SELECT contact_user_id AS u, status = 'blocked' AS hidden FROM contacts WHERE user_id = ?",
                     {id, id});
    });
    for (auto& r : rows) {
      if (!r["u"].is_string()) continue;
      a.users.insert(r["u"].get<std::string>());
      if (r["hidden"].is_number_integer() && r["hidden"].get<std::int64_t>() != 0)
        a.presence_hidden.insert(r["u"].get<std::string>());
    }
  } else if (table == "contacts") {
    add_text(a, row, "user_id");
    add_text(a, row, "contact_user_id");
  } else if (table == "contact_groups" || table == "contact_group_memberships" || table == "uploads" ||
             table == "ai_conversations" || table == "ai_messages") {
    add_text(a, row, "user_id");
  } else if (table == "messages" || table == "calls" || table == "conversation_participants") {
    // For conversation_participants rows, the row's own user is added as well, even when the query
    // no longer finds that user among the participants.
    a.users = conversation_participants(text_of(row, "conversation_id"));
    if (table == "conversation_participants") add_text(a, row, "user_id");
  } else if (table == "conversations") {
    a.users = conversation_participants(text_of(row, "id"));
  } else if (table == "file_transfer_requests") {
    add_text(a, row, "sender_id");
    add_text(a, row, "receiver_id");
  }
  // Any other table: nobody.
  return a;
}

json Visibility::delivered(const std::string& table, const json& row) {
  // Rows of other tables pass through unchanged. A users row keeps only the listed columns that it
  // actually has.
  if (table != "users" || !row.is_object()) return row;
  static const char* columns[] = {"id",          "email",          "username",        "display_name",
                                  "personal_message", "display_picture_url", "presence_status", "last_seen",
                                  "created_at",  "updated_at"};
  json out = json::object();
  for (const char* k : columns)
    if (auto it = row.find(k); it != row.end()) out[k] = *it;
  return out;
}

json Visibility::masked(const json& row) {
  if (!row.is_object()) return row;
  json out = row;
  // A row without presence_status does not gain one.
  if (out.contains("presence_status")) out["presence_status"] = "offline";
  return out;
}

namespace {
// The query must name its column "u". Non-string values are skipped, and an empty id returns
// nothing without a query.
std::set<std::string> column_set(db::Database& db, const char* sql, const std::string& id) {
  std::set<std::string> out;
  if (id.empty()) return out;
  auto rows = db.read([&](db::Connection& c) { return c.query(sql, {id}); });
  for (auto& r : rows)
    if (r["u"].is_string()) out.insert(r["u"].get<std::string>());
  return out;
}
}  // namespace

std::set<std::string> Visibility::blocked_by(const std::string& user_id) {
  return column_set(db_, "SELECT contact_user_id AS u FROM contacts WHERE user_id = ? AND status = 'blocked'", user_id);
}

std::set<std::string> Visibility::blockers_of(const std::string& user_id) {
  return column_set(db_, "SELECT user_id AS u FROM contacts WHERE contact_user_id = ? AND status = 'blocked'", user_id);
}

Audience Visibility::audience(const std::string& table, const json& record, const json& old_record) {
  // A DELETE has no record, so the audience comes from the old row. For example, a contacts UPDATE
  // that moves contact_user_id from u2 to u3 reaches u1, u2 and u3.
  Audience a = row_audience(table, record.is_object() ? record : old_record);
  if (record.is_object() && old_record.is_object()) a.merge(row_audience(table, old_record));
  return a;
}

void Visibility::add_topic_rule(const std::string& prefix, TopicRule rule) {
  // A second rule for the same prefix replaces the first and keeps the first one's place in the
  // order.
  for (auto& r : rules_) {
    if (r.first == prefix) {
      r.second = std::move(rule);
      return;
    }
  }
  rules_.emplace_back(prefix, std::move(rule));
}

void Visibility::add_broadcast_rule(const std::string& prefix, BroadcastRule rule) {
  for (auto& r : broadcast_rules_) {
    if (r.first == prefix) {
      r.second = std::move(rule);
      return;
    }
  }
  broadcast_rules_.emplace_back(prefix, std::move(rule));
}

std::string Visibility::check_broadcast(const std::string& user_id, const std::string& topic, json& message) const {
  for (const auto& [prefix, rule] : broadcast_rules_) {
    // The first prefix that matches, in registration order, decides. A topic that no rule matches
    // may be broadcast freely.
    if (topic.rfind(prefix, 0) == 0) return rule(user_id, topic.substr(prefix.size()), message);
  }
  return {};
}

bool Visibility::may_join(const std::string& user_id, const std::string& topic) const {
  // A topic that matches no rule is open to any signed-in user. For "conversation:c1", the rule
  // receives "c1".
  if (user_id.empty()) return false;
  for (const auto& [prefix, rule] : rules_) {
    if (topic.rfind(prefix, 0) == 0) return rule(user_id, topic.substr(prefix.size()));
  }
  return true;
}

}  // namespace velmor::realtime
