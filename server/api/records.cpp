// Rows as the routes answer them (users, messages) and the checks shared by the conversation routes:
// participants, contacts, blocks and bots; storing a message with its change.
#include "api/records.hpp"
#include "api/resources.hpp"
#include "db/catalog.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

// Returns no value when the table has no row with this id.
std::optional<json> fetch(db::Connection& c, const std::string& table, const std::string& id) {
  return db::Database::fetch_row(c, table, id);
}

// A missing user gives a null json rather than an error.
json user_by_id(db::Connection& c, const std::string& id) {
  auto row = fetch(c, "users", id);
  return row ? user_json(*row) : json();
}

// Checks one direction only: whether `user` blocks `other`.
bool blocks(db::Connection& c, const std::string& user, const std::string& other) {
  return c.query_one("SELECT 1 AS x FROM contacts WHERE user_id = ? AND contact_user_id = ? AND status = 'blocked'",
                     {user, other})
      .has_value();
}

// When the shown user blocks the viewer, their presence reads as offline. Your own record and a
// missing user (null) pass through unchanged.
json user_seen_by(db::Connection& c, const std::string& id, const std::string& viewer) {
  json u = user_by_id(c, id);
  if (u.is_object() && id != viewer && blocks(c, id, viewer)) u["presenceStatus"] = "offline";
  return u;
}

// Keys missing from the row become null. Metadata stored as text is parsed without exceptions;
// unreadable text, or anything that is not an object, becomes {}.
json message_json(const json& row, json sender) {
  auto text = [&](const char* k) -> json {
    auto it = row.find(k);
    return it == row.end() ? json() : *it;
  };
  json meta = text("metadata");
  if (meta.is_string()) meta = json::parse(meta.get<std::string>(), nullptr, false);
  if (!meta.is_object()) meta = json::object();
  return {{"id", text("id")},
          {"conversationId", text("conversation_id")},
          {"senderId", row.value("sender_id", "")},
          {"sender", std::move(sender)},
          {"content", text("content")},
          {"messageType", text("message_type")},
          {"metadata", meta},
          {"createdAt", text("created_at")},
          {"deliveredAt", text("delivered_at")},
          {"readAt", text("read_at")}};
}

// A missing sender id looks up "", which gives a null sender.
json message_json(db::Connection& c, const json& row) { return message_json(row, user_by_id(c, row.value("sender_id", ""))); }

bool is_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id) {
  return c.query_one("SELECT 1 AS x FROM conversation_participants WHERE conversation_id = ? AND user_id = ?",
                     {conversation_id, user_id})
      .has_value();
}

// The existence check comes first, so an unknown conversation gives 404 and another user's
// conversation gives 403.
void require_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id) {
  if (!c.query_one("SELECT 1 AS x FROM conversations WHERE id = ?", {conversation_id}))
    throw ApiError(404, "Conversation not found");
  if (!is_participant(c, conversation_id, user_id))
    throw ApiError(403, "You are not a participant of this conversation");
}

std::vector<std::string> other_participants(db::Connection& c, const std::string& conversation_id,
                                            const std::string& user_id) {
  std::vector<std::string> out;
  for (auto& r : c.query("SELECT user_id FROM conversation_participants WHERE conversation_id = ? AND user_id <> ? "
                         "ORDER BY joined_at, id",
                         {conversation_id, user_id}))
    out.push_back(r["user_id"].get<std::string>());
  return out;
}

namespace {
// A party of a conversation as the sending rules see it from one user.
struct Party {
  std::string id;
  bool bot = false;
  bool blocked = false;  // either side blocks the other
  bool contact = false;  // both sides hold an accepted relation
};

// The parties other than `user_id`, in joining order, in one statement; `member` tells whether `user_id`
// is a participant.
std::vector<Party> parties_of(db::Connection& c, const std::string& conversation_id, const std::string& user_id,
                              bool& member) {
  // ?1 is the user and ?2 the conversation; the user's own row comes back too and sets `member`.
  // The accepted count looks at both directions of the relation.
  auto rows = c.query(
      "SELECT p.user_id AS uid, COALESCE(u.is_ai_bot, 0) AS bot, "
      "EXISTS (SELECT 1 FROM contacts k WHERE k.status = 'blocked' AND ((k.user_id = ?1 AND k.contact_user_id = "
      "p.user_id) OR (k.user_id = p.user_id AND k.contact_user_id = ?1))) AS blocked, "
      "(SELECT COUNT(*) FROM contacts k WHERE k.status = 'accepted' AND ((k.user_id = ?1 AND k.contact_user_id = "
      "p.user_id) OR (k.user_id = p.user_id AND k.contact_user_id = ?1))) AS accepted "
      "FROM conversation_participants p LEFT JOIN users u ON u.id = p.user_id WHERE p.conversation_id = ?2 "
      "ORDER BY p.joined_at, p.id",
      {user_id, conversation_id});
  member = false;
  std::vector<Party> out;
  for (auto& r : rows) {
    std::string id = r["uid"].get<std::string>();
    if (id == user_id) {
      member = true;
      continue;
    }
    // A party is a contact only when the count is 2, that is both directions accepted. If only A
    // to B is accepted, the count is 1 and the party is refused.
    out.push_back({std::move(id), r["bot"].get<std::int64_t>() != 0, r["blocked"].get<std::int64_t>() != 0,
                   r["accepted"].get<std::int64_t>() == 2});
  }
  return out;
}

// Bots skip the block and contact checks. The first other party that is blocked or not a contact
// throws, and the bot ids come back in joining order.
std::vector<std::string> check_parties(const std::vector<Party>& parties) {
  std::vector<std::string> bots;
  for (const auto& p : parties) {
    if (p.bot) {
      bots.push_back(p.id);
      continue;
    }
    if (p.blocked) throw ApiError(403, "This conversation is blocked");
    if (!p.contact) throw ApiError(403, kNotContacts);
  }
  return bots;
}
}  // namespace

// Membership is not checked here; `member` is filled and discarded.
std::vector<std::string> require_contacts(db::Connection& c, const std::string& conversation_id,
                                          const std::string& user_id) {
  bool member = false;
  return check_parties(parties_of(c, conversation_id, user_id, member));
}

std::vector<std::string> require_sender(db::Connection& c, const std::string& conversation_id,
                                        const std::string& user_id) {
  bool member = false;
  auto parties = parties_of(c, conversation_id, user_id, member);
  // require_participant throws 404 for an unknown conversation, or 403 for a non-member. The throw
  // after it covers the case where the user joined between the two queries.
  if (!member) {
    require_participant(c, conversation_id, user_id);  // tells an unknown conversation from another's
    throw ApiError(403, "You are not a participant of this conversation");
  }
  return check_parties(parties);
}

// A missing user counts as not a bot.
bool is_bot(db::Connection& c, const std::string& user_id) {
  auto row = c.query_one("SELECT is_ai_bot FROM users WHERE id = ?", {user_id});
  return row && (*row)["is_ai_bot"].get<long long>() != 0;
}

json insert_message(db::Connection& c, Changes& ch, const std::string& conversation_id, const std::string& sender_id,
                    const std::string& content, const std::string& type, const json& metadata) {
  // Time-ordered: the messages' primary key index then grows at its end, so a commit of many messages
  // touches a few of its pages, not one per message (with random ids the writes grew with the table).
  std::string id = util::new_ordered_uuid();
  // One timestamp serves as created_at, delivered_at and the conversation's updated_at.
  std::string now = util::now_iso();
  // RETURNING * yields the row as stored. shape_row puts it into the messages table's catalog
  // shape before it is recorded as a change.
  auto stored = c.query_one(
      "INSERT INTO messages (id, conversation_id, sender_id, content, message_type, metadata, created_at, delivered_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING *",
      {id, conversation_id, sender_id, content, type, metadata.dump(), now, now});
  c.execute("UPDATE conversations SET updated_at = ? WHERE id = ?", {now, conversation_id});
  json row = std::move(*stored);
  db::shape_row(*db::find_table("messages"), row);
  ch.insert("messages", row);
  return row;
}

// A missing message changes nothing and records no change. The row is read again after the update,
// so the change carries both versions.
void update_message_metadata(db::Connection& c, Changes& ch, const std::string& message_id, const json& metadata) {
  auto before = fetch(c, "messages", message_id);
  if (!before) return;
  c.execute("UPDATE messages SET metadata = ? WHERE id = ?", {metadata.dump(), message_id});
  ch.update("messages", *fetch(c, "messages", message_id), *before);
}

}  // namespace velmor::api
