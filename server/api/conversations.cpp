// Conversations and messages: create-or-get one-to-one, history pages, send, nudge, mark read, unread counts
// and voice clips. Only participants read or write; a conversation in which one party blocked the other
// takes no new messages.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "api/bots.hpp"
#include "api/conversations.hpp"
#include "api/multipart.hpp"
#include "api/png_head.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/text_fields.hpp"
#include "api/uploads.hpp"
#include "api/route_table.hpp"
#include "api/row_text.hpp"
#include "api/write_reply.hpp"
#include "db/catalog.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

constexpr std::size_t kMaxVoiceClip = 16u << 20;  // 60 s of 48 kHz 16-bit stereo WAV is about 11 MiB
// The handwriting pad's picture (a few KiB for its 45 pixel high strip) with room to spare.
constexpr std::size_t kMaxHandwriting = 512 * 1024;
// Its pixels: the pad is 45 pixels high and as wide as the window. A picture small in bytes may still
// declare millions of pixels (a decompression bomb for every receiver's decoder), so the size its head
// declares is bounded as well.
constexpr std::uint32_t kMaxHandwritingSide = 4096;
constexpr std::uint64_t kMaxHandwritingPixels = 4u << 20;
// The base64 digits that hold a PNG head.
constexpr std::size_t kPngHeadDigits = (kPngHeadBytes + 2) / 3 * 4;

json participant_json(db::Connection& c, const std::string& user_id, const std::string& viewer) {
  json u = user_seen_by(c, user_id, viewer);
  if (u.is_null()) return u;
  json contact_id;
  if (user_id != viewer) {
    auto rel = c.query_one("SELECT id FROM contacts WHERE user_id = ? AND contact_user_id = ?", {viewer, user_id});
    if (rel) contact_id = (*rel)["id"];
  }
  u["contactId"] = contact_id;
  return u;
}

json conversation_json(db::Connection& c, const std::string& id, const std::string& viewer) {
  auto row = fetch(c, "conversations", id);
  json parts = json::array();
  for (auto& p : c.query("SELECT user_id FROM conversation_participants WHERE conversation_id = ? ORDER BY joined_at, id", {id}))
    parts.push_back(participant_json(c, p["user_id"].get<std::string>(), viewer));
  return {{"id", id}, {"type", (*row)["type"]}, {"createdAt", (*row)["created_at"]},
          {"updatedAt", (*row)["updated_at"]}, {"participants", parts}};
}

// One page of a conversation's history, newest first, each message with its sender, in one joined query:
// from the newest message, or from just before `cursor` {created_at, rid}. A seek on (conversation, time,
// insertion order), so the page costs the same at any depth. The reply's text is written straight from the
// rows (a JSON value per row and per sender cost far more than the query), as message_json and user_json
// would write them: keys in the JSON library's order, metadata as stored (an object's JSON text; the
// column is checked JSON, anything but an object reads as {}).
constexpr const char* kPageColumns =
    "m.id, m.conversation_id, m.sender_id, m.content, m.message_type, m.metadata, m.created_at, m.delivered_at, "
    "m.read_at, u.id, u.email, u.username, u.display_name, u.personal_message, u.display_picture_url, "
    "u.presence_status, u.last_seen, u.is_ai_bot, u.created_at, u.updated_at";
enum PageColumn : int {
  kMId, kMConversation, kMSender, kMContent, kMType, kMMetadata, kMCreatedAt, kMDeliveredAt, kMReadAt,
  kUId, kUEmail, kUUsername, kUDisplayName, kUPersonalMessage, kUPictureUrl, kUPresence, kULastSeen, kUIsAiBot,
  kUCreatedAt, kUUpdatedAt
};

void write_page_message(RowTextWriter& w, sqlite3_stmt* st) {
  std::string& out = w.out();
  out += '{';
  w.field("content", st, kMContent, true);
  w.field("conversationId", st, kMConversation);
  w.field("createdAt", st, kMCreatedAt);
  w.field("deliveredAt", st, kMDeliveredAt);
  w.field("id", st, kMId);
  w.field("messageType", st, kMType);
  out += ",\"metadata\":";
  auto* meta = reinterpret_cast<const char*>(sqlite3_column_text(st, kMMetadata));
  int meta_len = sqlite3_column_bytes(st, kMMetadata);
  if (meta && meta_len > 1 && meta[0] == '{') out.append(meta, static_cast<std::size_t>(meta_len));
  else out += "{}";
  w.field("readAt", st, kMReadAt);
  out += ",\"sender\":";
  if (sqlite3_column_type(st, kUId) == SQLITE_NULL) {
    out += "null";
  } else {
    w.user_object(st, {kUCreatedAt, kUDisplayName, kUPictureUrl, kUEmail, kUId, kUIsAiBot, kULastSeen, kUPersonalMessage,
                       kUPresence, kUUpdatedAt, kUUsername});
  }
  w.field("senderId", st, kMSender);
  out += '}';
}

// {"data":{"messages":[...]},"success":true}, as http::ok writes it.
http::Response message_page(db::Connection& c, const std::string& conv, const json* cursor, std::int64_t limit) {
  static const std::string from = std::string("SELECT ") + kPageColumns +
                                  " FROM messages m LEFT JOIN users u ON u.id = m.sender_id WHERE m.conversation_id = ? ";
  static const std::string newest = from + "ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?";
  static const std::string older = from + "AND (m.created_at, m.rowid) < (?, ?) ORDER BY m.created_at DESC, m.rowid DESC LIMIT ?";
  http::Response r;
  std::string& out = r.body;
  out.reserve(static_cast<std::size_t>(limit) * 640 + 64);
  out += "{\"data\":{\"messages\":[";
  RowTextWriter w(out);
  bool first = true;
  auto row = [&](sqlite3_stmt* st) {
    if (!first) out += ',';
    first = false;
    write_page_message(w, st);
  };
  if (cursor)
    c.each_row(older, {conv, (*cursor)["created_at"].get<std::string>(), (*cursor)["rid"].get<std::int64_t>(), limit}, row);
  else
    c.each_row(newest, {conv, limit}, row);
  out += "]},\"success\":true}";
  return r;
}

bool valid_color(const std::string& s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// The sender's own key for a message, optional: up to 64 letters, digits, "-" and "_" (a UUID fits).
std::string checked_client_message_id(const json& body) {
  if (!body.contains("clientMessageId") || body["clientMessageId"].is_null()) return {};
  const json& v = body["clientMessageId"];
  bool ok = v.is_string() && !v.get_ref<const std::string&>().empty() && v.get_ref<const std::string&>().size() <= 64;
  if (ok)
    for (unsigned char ch : v.get_ref<const std::string&>())
      if (!std::isalnum(ch) && ch != '-' && ch != '_') ok = false;
  if (!ok) throw ApiError(400, "clientMessageId must be 1 to 64 letters, digits, \"-\" or \"_\"");
  return v.get<std::string>();
}

// The message this sender stored under the key, or null; the key of a message of another conversation is
// refused.
json repeated_message(db::Connection& c, const std::string& sender, const std::string& client_id, const std::string& conv) {
  auto known = c.query_one(
      "SELECT k.message_id, m.conversation_id FROM message_client_ids k JOIN messages m ON m.id = k.message_id "
      "WHERE k.sender_id = ? AND k.client_message_id = ?",
      {sender, client_id});
  if (!known) return nullptr;
  if ((*known)["conversation_id"].get<std::string>() != conv)
    throw ApiError(409, "clientMessageId is already used by a message of another conversation");
  return message_json(c, *fetch(c, "messages", (*known)["message_id"].get<std::string>()));
}

// Checks a client message and returns the metadata that is stored (known keys only).
json checked_metadata(const Resources& r, const std::string& type, std::string& content, const json& meta) {
  json out = json::object();
  if (type == "text") {
    content = trimmed(content);
    if (content.empty()) throw ApiError(400, "Message content is required");
    if (utf8_length(content) > 10000) throw ApiError(400, "Message content is too long (at most 10000 characters)");
    if (meta.contains("emoticons")) {
      const json& e = meta["emoticons"];
      if (!e.is_array() || e.size() > 2000) throw ApiError(400, "metadata.emoticons must be a list");
      for (const auto& item : e) {
        if (!item.is_object() || !item.contains("position") || !int64_of(item["position"]) ||
            *int64_of(item["position"]) < 0 || !item.contains("code") || !item["code"].is_string() ||
            item["code"].get<std::string>().empty() || item["code"].get<std::string>().size() > 100 ||
            has_control_chars(item["code"].get<std::string>()))
          throw ApiError(400, "Each emoticon needs a position (whole number from 0) and a code");
      }
      out["emoticons"] = e;
    }
    if (meta.contains("formatting")) {
      const json& f = meta["formatting"];
      if (!f.is_object()) throw ApiError(400, "metadata.formatting must be an object");
      json fo = json::object();
      for (const char* k : {"bold", "italic"}) {
        if (!f.contains(k)) continue;
        if (!f[k].is_boolean()) throw ApiError(400, std::string("metadata.formatting.") + k + " must be true or false");
        fo[k] = f[k];
      }
      if (f.contains("color")) {
        if (!f["color"].is_string() || !valid_color(f["color"]))
          throw ApiError(400, "metadata.formatting.color must be \"#\" and six hexadecimal digits");
        fo["color"] = f["color"];
      }
      out["formatting"] = fo;
    }
  } else if (type == "image") {
    if (!meta.contains("imageData") || !meta["imageData"].is_string())
      throw ApiError(400, "metadata.imageData is required for an image message");
    const std::string& d = meta["imageData"].get_ref<const std::string&>();
    static const std::string prefix = "data:image/png;base64,";
    if (d.rfind(prefix, 0) != 0 || d.size() == prefix.size())
      throw ApiError(400, "metadata.imageData must be a PNG data URL");
    // The picture's size as decoded from base64: three bytes for every four digits, less the padding.
    std::size_t digits = d.size() - prefix.size();
    std::size_t padding = d.back() == '=' ? (d[d.size() - 2] == '=' ? 2 : 1) : 0;
    if (digits * 3 / 4 - padding > kMaxHandwriting)
      throw ApiError(413, "Handwriting image is too large (at most " + std::to_string(kMaxHandwriting / 1024) + " KiB)");
    for (std::size_t i = prefix.size(); i < d.size(); ++i) {
      char c = d[i];
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
        throw ApiError(400, "metadata.imageData must be a PNG data URL");
    }
    std::optional<PngHead> head;
    std::string head_digits = d.substr(prefix.size(), kPngHeadDigits);
    if (head_digits.size() == kPngHeadDigits && head_digits.find('=') == std::string::npos) {
      std::replace(head_digits.begin(), head_digits.end(), '+', '-');
      std::replace(head_digits.begin(), head_digits.end(), '/', '_');
      if (auto bytes = util::base64url_decode(head_digits)) head = png_head(*bytes);
    }
    if (!head) throw ApiError(400, "metadata.imageData must be a PNG data URL");
    if (head->width > kMaxHandwritingSide || head->height > kMaxHandwritingSide ||
        std::uint64_t(head->width) * head->height > kMaxHandwritingPixels)
      throw ApiError(413, "Handwriting image is too large (at most " + std::to_string(kMaxHandwritingSide) +
                              " pixels on a side and " + std::to_string(kMaxHandwritingPixels) + " pixels)");
    out["imageData"] = d;
    if (trimmed(content).empty()) content = "Handwriting";
  } else if (type == "wink") {
    if (!meta.contains("winkUrl") || !meta["winkUrl"].is_string()) throw ApiError(400, "metadata.winkUrl is required for a wink");
    std::string url = meta["winkUrl"];
    if (url.size() > 2048 || !r.is_media_address(url))
      throw ApiError(400, "metadata.winkUrl must be an address from the media search");
    std::string kind = util::text_field(meta, "winkType").value_or("");
    if (kind != "gif" && kind != "sticker" && kind != "meme")
      throw ApiError(400, "metadata.winkType must be one of gif, sticker, meme");
    out["winkUrl"] = url;
    out["winkType"] = kind;
    content = "Sent a " + kind;
  }
  if (content.size() > 40000) throw ApiError(400, "Message content is too long");
  return out;
}

std::int64_t parse_limit(const http::Request& req, std::int64_t def, std::int64_t hi) {
  auto it = req.query.find("limit");
  if (it == req.query.end() || it->second.empty()) return def;
  try {
    std::size_t n = 0;
    long long v = std::stoll(it->second, &n);
    if (n == it->second.size() && v >= 1 && v <= hi) return v;
  } catch (...) {
  }
  throw ApiError(400, "limit must be a whole number from 1 to " + std::to_string(hi));
}

// POST /api/conversations: the one shared one-to-one conversation, created on first use (201).
http::Response open_conversation(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string type = http::optional_string(body, "type", 40).value_or("one_on_one");
  if (type != "one_on_one") throw ApiError(400, "Only one_on_one conversations are supported");
  auto it = body.find("participantIds");
  if (it == body.end() || !it->is_array() || it->size() != 1 || !(*it)[0].is_string())
    throw ApiError(400, "participantIds must hold exactly one user id");
  http::optional_string(body, "name", 200);
  std::string other = (*it)[0];
  if (other == user.id) throw ApiError(400, "You cannot start a conversation with yourself");
  auto created = std::make_shared<bool>(false);
  return write_then_reply(r, [user, other, created](db::Connection& c, Changes& ch) {
    if (!fetch(c, "users", other)) throw ApiError(404, "User not found");
    // Contacts: both relations accepted, or blocked by one side (the window of a blocked contact still
    // opens; messages are refused then). A request that is pending or declined does not count.
    auto held = c.query_one("SELECT COUNT(*) AS n FROM contacts WHERE status IN ('accepted', 'blocked') AND "
                            "((user_id = ? AND contact_user_id = ?) OR (user_id = ? AND contact_user_id = ?))",
                            {user.id, other, other, user.id});
    bool related = held && (*held)["n"].get<std::int64_t>() == 2;
    auto existing = c.query_one(
        "SELECT c.id FROM conversations c WHERE c.type = 'one_on_one' "
        "AND EXISTS (SELECT 1 FROM conversation_participants p WHERE p.conversation_id = c.id AND p.user_id = ?) "
        "AND EXISTS (SELECT 1 FROM conversation_participants p WHERE p.conversation_id = c.id AND p.user_id = ?) "
        "AND (SELECT COUNT(*) FROM conversation_participants p WHERE p.conversation_id = c.id) = 2 "
        "ORDER BY c.created_at, c.id LIMIT 1",
        {user.id, other});
    if (existing) return conversation_json(c, (*existing)["id"].get<std::string>(), user.id);
    if (!related && !is_bot(c, other)) throw ApiError(403, "You can only start conversations with your contacts");
    std::string id = util::new_uuid(), now = util::now_iso();
    c.execute("INSERT INTO conversations (id, type, created_at, updated_at) VALUES (?, 'one_on_one', ?, ?)", {id, now, now});
    for (const auto& member : {user.id, other}) {
      std::string pid = util::new_uuid();
      c.execute("INSERT INTO conversation_participants (id, conversation_id, user_id, joined_at) VALUES (?, ?, ?, ?)",
                {pid, id, member, now});
      ch.insert("conversation_participants", *fetch(c, "conversation_participants", pid));
    }
    ch.items.insert(ch.items.begin(), {"conversations", "INSERT", *fetch(c, "conversations", id), json()});
    *created = true;
    return conversation_json(c, id, user.id);
  }, [created](json& out) { return http::ok({{"conversation", std::move(out)}}, *created ? 201 : 200); });
}

// GET /api/conversations/unread-counts: unread messages by sender.
http::Response unread_counts(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  json counts = r->app.db->read([&](db::Connection& c) {
    json out = json::object();
    for (auto& row : c.query("SELECT m.sender_id, COUNT(*) AS n FROM conversation_participants p "
                             "JOIN messages m INDEXED BY messages_unread "
                             "ON m.conversation_id = p.conversation_id AND p.user_id = ? "
                             "WHERE m.sender_id <> ? AND m.read_at IS NULL GROUP BY m.sender_id",
                             {user.id, user.id}))
      out[row["sender_id"].get<std::string>()] = row["n"];
    return out;
  });
  return http::ok({{"counts", counts}});
}

// GET /api/conversations/:conversationId/messages: a page of history, newest first.
http::Response history_page(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::int64_t limit = parse_limit(req, 50, 100);
  std::string conv = req.params["conversationId"];
  std::string before = req.query.count("beforeMessageId") ? req.query["beforeMessageId"] : "";
  return r->app.db->read([&](db::Connection& c) {
    require_participant(c, conv, user.id);
    if (before.empty()) return message_page(c, conv, nullptr, limit);
    auto cursor = c.query_one("SELECT created_at, rowid AS rid FROM messages WHERE id = ? AND conversation_id = ?",
                              {before, conv});
    if (!cursor) throw ApiError(404, "Message not found");
    return message_page(c, conv, &*cursor, limit);
  });
}

// POST /api/messages: a text, handwriting or wink message (201; a repeated clientMessageId: 200).
http::Response send_message(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string conv = http::require_string(body, "conversationId", 100);
  std::string type = http::optional_string(body, "messageType", 40).value_or("text");
  if (type != "text" && type != "image" && type != "wink")
    throw ApiError(400, "messageType must be one of text, image, wink");
  std::string content = http::optional_string(body, "content", 8u << 20).value_or("");
  json meta = body.contains("metadata") && !body["metadata"].is_null() ? body["metadata"] : json::object();
  if (!meta.is_object()) throw ApiError(400, "metadata must be an object");
  json stored_meta = checked_metadata(*r, type, content, meta);
  std::string client_id = checked_client_message_id(body);
  // A repeat of a stored message (its reply was lost) is answered before the limits: it stores nothing,
  // and a sender catching up after an outage must not be refused the messages it has already sent.
  if (!client_id.empty()) {
    json known = r->app.db->read([&](db::Connection& c) { return repeated_message(c, user.id, client_id, conv); });
    if (!known.is_null()) return http::ok({{"message", std::move(known)}}, 200);
  }
  // Counted in messages of its kind and in bytes, so that a few large pictures weigh as much as many texts.
  std::size_t bytes = req.raw.body().size();
  if (type == "wink")
    r->app.limit_message(r->app.limits.winks, "Too many winks", bytes, user.id, conv);
  else
    r->app.limit_message(r->app.limits.messages, "Too many messages", bytes, user.id, conv);
  // Stored by the writer thread with the other messages queued meanwhile; the 201 leaves once the row
  // is committed, and the change goes out before it, in commit order. The sender's record of the reply is
  // read here, beside the other requests, so that the one writer does only the write.
  struct Sent {
    std::string conv, sender, content, type, client_id;
    json meta, sender_record, out;
    Changes ch;
    std::vector<std::string> bots;
    bool repeated = false;
  };
  json sender_record = r->app.db->read([&](db::Connection& c) { return user_by_id(c, user.id); });
  auto sent = std::make_shared<Sent>(Sent{conv, user.id, std::move(content), type, std::move(client_id),
                                          std::move(stored_meta), std::move(sender_record), {}, {}, {}});
  return r->app.after_commit(
      [sent](db::Connection& c) {
        // A key this sender has used already: the first send was stored (its reply may have been lost),
        // so the reply is that message, and nothing is stored, announced or answered by a bot again.
        // (Checked again here: a repeat may arrive while the first send waits for the writer.)
        if (!sent->client_id.empty()) {
          json known = repeated_message(c, sent->sender, sent->client_id, sent->conv);
          if (!known.is_null()) {
            sent->out = std::move(known);
            sent->repeated = true;
            return;
          }
        }
        auto bots = require_sender(c, sent->conv, sent->sender);
        json row = insert_message(c, sent->ch, sent->conv, sent->sender, sent->content, sent->type, sent->meta);
        if (!sent->client_id.empty())
          c.execute("INSERT INTO message_client_ids (sender_id, client_message_id, message_id) VALUES (?, ?, ?)",
                    {sent->sender, sent->client_id, row["id"].get<std::string>()});
        if (sent->type == "text") sent->bots = std::move(bots);
        sent->out = message_json(row, std::move(sent->sender_record));
      },
      [sent, r] {
        sent->ch.publish(r->app);
        // Bots answer on request threads (a slow provider must not hold up the sweep's timeouts).
        Resources* raw = r.get();
        for (const auto& bot : sent->bots) {
          if (raw->tasks.pending() >= kMaxLongRequests)
            bot_busy_reply(*raw, sent->conv, bot);
          else
            raw->tasks.post([raw, conv = sent->conv, bot, uid = sent->sender] { answer_bot_message(*raw, conv, bot, uid); });
        }
        return http::ok({{"message", std::move(sent->out)}}, sent->repeated ? 200 : 201);
      });
}

// POST /api/conversations/:conversationId/nudge: a "system" nudge message (201).
http::Response nudge(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const std::string& conv = req.params["conversationId"];
  if (conv.size() > 100) throw ApiError(404, "Conversation not found");  // no id is that long
  App::limit(r->app.limits.nudges, "Too many nudges", user.id, conv);
  auto ch = std::make_shared<Changes>();
  auto out = std::make_shared<json>();
  return r->app.after_commit(
      [ch, out, conv, uid = user.id](db::Connection& c) {
        require_sender(c, conv, uid);
        json me = user_by_id(c, uid);
        std::string name = me.value("displayName", "");
        if (name.empty()) name = me.value("username", "");
        *out = message_json(c, insert_message(c, *ch, conv, uid, name + " sent a nudge!", "system", {{"action", "nudge"}}));
      },
      [ch, out, r] {
        ch->publish(r->app);
        return http::ok({{"message", std::move(*out)}}, 201);
      });
}

// PUT /api/conversations/:conversationId/read: readAt on the others' unread messages.
http::Response mark_read(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  // On the writer thread like the messages it marks, so that their INSERT events are out before these
  // UPDATEs.
  auto ch = std::make_shared<Changes>();
  auto marked = std::make_shared<std::int64_t>(0);
  return r->app.after_commit(
      [ch, marked, conv = req.params["conversationId"], uid = user.id](db::Connection& c) {
        require_participant(c, conv, uid);
        std::string now = util::now_iso();
        // One statement for the whole conversation; the unread index keeps it proportional to what it marks.
        auto rows = c.query("UPDATE messages INDEXED BY messages_unread SET read_at = ? "
                            "WHERE conversation_id = ? AND sender_id <> ? AND read_at IS NULL RETURNING *",
                            {now, conv, uid});
        const db::TableInfo* info = db::find_table("messages");
        for (auto& after : rows) {
          db::shape_row(*info, after);
          json before = after;
          before["read_at"] = nullptr;
          ch->update("messages", after, before);
        }
        c.execute("UPDATE conversation_participants SET last_read_at = ? WHERE conversation_id = ? AND user_id = ?",
                  {now, conv, uid});
        *marked = static_cast<std::int64_t>(rows.size());
      },
      [ch, marked, r] {
        ch->publish(r->app);
        return http::ok({{"markedCount", *marked}});
      });
}

// POST /api/messages/voice-clip: a multipart voice clip and its "voice" message (201).
http::Response send_voice_clip(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  auto form = parse_multipart_file(req);
  const FilePart* conv_part = form.find("conversationId");
  const FilePart* dur_part = form.find("duration");
  const FilePart* file = form.find("file");
  if (!conv_part || conv_part->size == 0) throw ApiError(400, "conversationId is required");
  if (!file) throw ApiError(400, "No file uploaded (field \"file\")");
  refuse_control_chars(file->filename, "File name");
  std::string conv = conv_part->text();
  if (conv.size() > 100) throw ApiError(400, "conversationId is too long");
  double duration = -1;
  if (dur_part) {
    std::string d = trimmed(dur_part->value);
    // Seconds as a plain decimal number ("12", "3.5"): no sign, exponent, hexadecimal or words.
    bool decimal = !d.empty() && d.front() != '.' && d.back() != '.' &&
                   std::count(d.begin(), d.end(), '.') <= 1 &&
                   std::all_of(d.begin(), d.end(), [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; });
    if (!decimal) d = "invalid";
    try {
      std::size_t n = 0;
      duration = dur_part->size > FilePart::kMaxValue ? -1 : std::stod(d, &n);
      if (n != d.size() || !std::isfinite(duration)) duration = -1;
    } catch (...) {
      duration = -1;
    }
  }
  if (duration < 0 || duration > 60) throw ApiError(400, "duration must be a number of seconds from 0 to 60");
  if (file->size == 0) throw ApiError(400, "The uploaded file is empty");
  if (file->size > kMaxVoiceClip) throw ApiError(413, "Voice clip is too large");
  std::string magic = form.head(*file, 12);
  std::string_view b = magic;
  std::string mime;
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE")
    mime = "audio/wav";
  else if (b.size() >= 4 && b.substr(0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4))
    mime = "audio/webm";
  else if (b.size() >= 4 && b.substr(0, 4) == "OggS")
    mime = "audio/ogg";
  else
    throw ApiError(400, "Voice clip must be a WAV, WebM or Ogg audio file");
  App::limit(r->app.limits.voice_clips, "Too many voice clips", user.id, conv);
  std::string id = util::new_uuid();
  // Voice and membership checks come before anything is written.
  r->app.db->read([&](db::Connection& c) {
    require_participant(c, conv, user.id);
    require_contacts(c, conv, user.id);
    require_storage(*r, c, user.id, file->size);
  });
  // The stored clip is removed again unless its message is committed.
  auto stored = std::make_shared<StoredFile>();
  stored->id = id;
  stored->path = store_upload(*r, id, form, *file);
  std::string url = public_base(r->app) + "/api/uploads/" + id;
  std::int64_t seconds = static_cast<std::int64_t>(std::llround(duration));
  std::string name = file->filename.empty() ? "voice-clip" : utf8_prefix(file->filename, 255);
  auto size = static_cast<std::int64_t>(file->size);
  return write_then_reply(
      r,
      [r, stored, conv, name, mime, size, url, seconds, uid = user.id](db::Connection& c, Changes& ch) {
        require_participant(c, conv, uid);
        require_storage(*r, c, uid, static_cast<std::uint64_t>(size));
        c.execute("INSERT INTO uploads (id, user_id, kind, filename, mime_type, size, storage_path, created_at) "
                  "VALUES (?, ?, 'voice_clip', ?, ?, ?, ?, ?)",
                  {stored->id, uid, name, mime, size, stored->path.string(), util::now_iso()});
        json row = insert_message(c, ch, conv, uid, "Voice clip", "voice", {{"voiceClipUrl", url}, {"duration", seconds}});
        return message_json(c, row);
      },
      [stored, url, seconds](json& out) {
        stored->kept = true;
        return http::ok({{"message", std::move(out)}, {"voiceClip", {{"id", stored->id}, {"url", url}, {"duration", seconds}}}},
                        201);
      });
}


http::RouteOptions voice_clip_options() {
  http::RouteOptions o;
  o.max_body = kMaxVoiceClip + 64 * 1024;
  o.body_to_file = true;
  return o;
}

}  // namespace

void register_conversation_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
               {V::post, "/api/conversations", open_conversation},
               {V::get, "/api/conversations/unread-counts", unread_counts},
               {V::get, "/api/conversations/:conversationId/messages", history_page},
               {V::post, "/api/messages", send_message},  // the default body limit holds the largest handwriting
               {V::post, "/api/conversations/:conversationId/nudge", nudge},
               {V::put, "/api/conversations/:conversationId/read", mark_read},
               {V::post, "/api/messages/voice-clip", send_voice_clip, voice_clip_options()},
           });
}

}  // namespace velmor::api
