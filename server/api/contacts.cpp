// Contacts. Every user owns one relation row per other party (user_id = the owner, contact_user_id = the
// other party). A request creates the asker's row "pending"; accepting marks it "accepted" and adds the
// accepter's own row; blocking changes only the blocker's row.
#include "api/calls.hpp"
#include "api/contacts.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/text_fields.hpp"
#include "api/route_table.hpp"
#include "api/row_text.hpp"
#include "api/write_reply.hpp"
#include "db/catalog.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

json contact_json(db::Connection& c, const json& row, const std::string& viewer) {
  std::string other = row["user_id"] == viewer ? row["contact_user_id"].get<std::string>() : row["user_id"].get<std::string>();
  return {{"id", row["id"]},         {"userId", row["user_id"]},       {"contactUserId", row["contact_user_id"]},
          {"status", row["status"]}, {"createdAt", row["created_at"]}, {"updatedAt", row["updated_at"]},
          {"contactUser", user_seen_by(c, other, viewer)}};
}

std::optional<json> relation(db::Connection& c, const std::string& owner, const std::string& other) {
  auto row = c.query_one("SELECT id FROM contacts WHERE user_id = ? AND contact_user_id = ?", {owner, other});
  if (!row) return std::nullopt;
  return fetch(c, "contacts", (*row)["id"].get<std::string>());
}

json insert_relation(db::Connection& c, Changes& ch, const std::string& owner, const std::string& other,
                     const std::string& status) {
  std::string id = util::new_uuid(), now = util::now_iso();
  c.execute("INSERT INTO contacts (id, user_id, contact_user_id, status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            {id, owner, other, status, now, now});
  json row = *fetch(c, "contacts", id);
  ch.insert("contacts", row);
  return row;
}

json set_status(db::Connection& c, Changes& ch, const json& before, const std::string& status) {
  c.execute("UPDATE contacts SET status = ?, updated_at = ? WHERE id = ?",
            {status, util::now_iso(), before["id"].get<std::string>()});
  json row = *fetch(c, "contacts", before["id"].get<std::string>());
  ch.update("contacts", row, before);
  return row;
}

void delete_relation(db::Connection& c, Changes& ch, const json& row) {
  std::string id = row["id"];
  for (auto& m : c.query("SELECT id FROM contact_group_memberships WHERE contact_id = ?", {id})) {
    auto old = fetch(c, "contact_group_memberships", m["id"].get<std::string>());
    if (old) ch.remove("contact_group_memberships", *old);
  }
  c.execute("DELETE FROM contacts WHERE id = ?", {id});
  ch.remove("contacts", row);
}

// A contact list in one query: the relation's columns beside the other party's user columns, in the order
// that `write_contact` reads them. hidden: the other party blocks the viewer (bound as the query's first
// parameter), who sees it offline.
constexpr const char* kContactColumns =
    "k.id, k.user_id, k.contact_user_id, k.status, k.created_at, k.updated_at, EXISTS (SELECT 1 FROM contacts h "
    "WHERE h.user_id = u.id AND h.contact_user_id = ? AND h.status = 'blocked') AS hidden, u.id, u.email, "
    "u.username, u.display_name, u.personal_message, u.display_picture_url, u.presence_status, u.last_seen, "
    "u.is_ai_bot, u.created_at, u.updated_at";
enum ContactColumn : int {
  kId, kUserId, kContactUserId, kStatus, kCreatedAt, kUpdatedAt, kHidden,
  kUId, kUEmail, kUUsername, kUDisplayName, kUPersonalMessage, kUPictureUrl, kUPresence, kULastSeen, kUIsAiBot,
  kUCreatedAt, kUUpdatedAt
};

// Writes a contact list's reply text straight from the rows. Building a JSON value per row (and copying it
// into the contact objects) cost many times the query itself for a long list; the text is the same that
// the JSON library writes for those objects (keys in its order, its escaping).
class ContactListWriter {
 public:
  explicit ContactListWriter(std::string& out) : w_(out) {}

  void write_contact(sqlite3_stmt* st) {
    std::string& out = w_.out();
    if (!first_) out += ',';
    first_ = false;
    const bool hidden = sqlite3_column_int64(st, kHidden) != 0;
    out += "{\"contactUser\":";
    w_.user_object(st, {kUCreatedAt, kUDisplayName, kUPictureUrl, kUEmail, kUId, kUIsAiBot, kULastSeen, kUPersonalMessage,
                        kUPresence, kUUpdatedAt, kUUsername},
                   hidden);
    w_.field("contactUserId", st, kContactUserId);
    w_.field("createdAt", st, kCreatedAt);
    w_.field("id", st, kId);
    w_.field("status", st, kStatus);
    w_.field("updatedAt", st, kUpdatedAt);
    w_.field("userId", st, kUserId);
    out += '}';
  }

 private:
  RowTextWriter w_;
  bool first_ = true;
};

// {"data":{"<key>":[contacts]},"success":true}, as http::ok writes it.
http::Response contact_list_reply(db::Database& db, const char* key, const std::string& sql, const db::Params& params) {
  http::Response r;
  std::string& out = r.body;
  out.reserve(4096);
  out += "{\"data\":{\"";
  out += key;
  out += "\":[";
  db.read([&](db::Connection& c) {
    ContactListWriter writer(out);
    c.each_row(sql, params, [&](sqlite3_stmt* st) { writer.write_contact(st); });
  });
  out += "]},\"success\":true}";
  return r;
}

// The caller's own relation with the id of the path, or 404.
json own_relation(db::Connection& c, const std::string& id, const std::string& user) {
  auto row = fetch(c, "contacts", id);
  if (!row || (*row)["user_id"] != user) throw ApiError(404, "Contact not found");
  return *row;
}

// POST /api/contacts/:contactId/block and /unblock: the caller's relation blocked or back as the other side
// holds it.
http::Response set_block(const ResourcesPtr& r, http::Request& req, bool block) {
  auto user = r->app.require_user(req);
  struct Blocking {
    std::string id, uid;
    bool block;
    Changes ch;
    std::vector<CallEvent> events;
    std::string other;
    std::optional<json> me;
    json out;
  };
  auto s = std::make_shared<Blocking>(Blocking{req.params["contactId"], user.id, block, {}, {}, {}, {}, {}});
  return r->app.after_commit(
      [s](db::Connection& c) {
        json mine = own_relation(c, s->id, s->uid);
        s->other = mine["contact_user_id"];
        s->me = fetch(c, "users", s->uid);
        if (s->block) {
          if (mine["status"] == "blocked") throw ApiError(409, "Contact is already blocked");
          mine = set_status(c, s->ch, mine, "blocked");
          // A call in progress between the two cannot go on.
          s->events = fail_calls_between(c, s->ch, s->uid, mine["contact_user_id"]);
        } else {
          if (mine["status"] != "blocked") throw ApiError(409, "Contact is not blocked");
          // Back to what the other side's relation says: accepted when they still have us, else pending.
          auto theirs = relation(c, mine["contact_user_id"].get<std::string>(), s->uid);
          mine = set_status(c, s->ch, mine, theirs && (*theirs)["status"] != "pending" ? "accepted" : "pending");
        }
        s->out = contact_json(c, mine, s->uid);
      },
      [s, r] {
        // The other side now sees this user offline (block) or as it is (unblock): its users feed gets that
        // move, and its presence channels a leave (or join).
        auto& me = s->me;
        if (me && (*me)["presence_status"] != "offline") {
          json masked = realtime::Visibility::masked(*me);
          s->ch.items.emplace_back("users", "UPDATE", s->block ? masked : *me, s->block ? *me : masked);
        }
        std::vector<realtime::RowChange> batch;
        for (auto& [t, k, row, old] : s->ch.items) batch.push_back({t, k, row, old, {}});
        if (me && (*me)["presence_status"] != "offline") batch.back().only_user = s->other;
        s->ch.items.clear();
        r->app.publish_changes(batch);
        r->app.hub->presence_visibility_changed(s->uid, s->other, s->block);
        send_call_events(r->app, s->events);
        return http::ok({{"contact", std::move(s->out)}});
      });
}
http::Response block_contact(const ResourcesPtr& r, http::Request& req) { return set_block(r, req, true); }
http::Response unblock_contact(const ResourcesPtr& r, http::Request& req) { return set_block(r, req, false); }

// POST /api/contacts/request: a request to the user with that address (both accepted when they had asked first).
http::Response request_contact(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string email = trimmed(http::require_string(body, "contactEmail", 320));
  if (email.empty()) throw ApiError(400, "contactEmail is required");
  // Requests to unknown addresses are limited per user, so the answer cannot test addresses in bulk.
  if (int wait = r->app.contact_lookups.retry_after(user.id)) throw http::too_many(kTooManyAttempts, wait);
  App::limit(r->app.limits.contact_requests, "Too many contact requests", user.id);
  return write_then_reply(r, [r, email, uid = user.id](db::Connection& c, Changes& ch) {
    auto target = c.query_one("SELECT id FROM users WHERE email = ? AND is_ai_bot = 0", {email});
    if (!target) {
      r->app.contact_lookups.failed(uid);
      throw ApiError(404, "User with this email not found");
    }
    std::string other = (*target)["id"];
    if (other == uid) throw ApiError(400, "You cannot add yourself as a contact");
    if (relation(c, uid, other)) throw ApiError(409, "Contact already exists");
    auto reverse = relation(c, other, uid);
    json mine;
    if (reverse && (*reverse)["status"] == "pending") {
      // They asked first: both sides are now contacts.
      set_status(c, ch, *reverse, "accepted");
      mine = insert_relation(c, ch, uid, other, "accepted");
    } else {
      mine = insert_relation(c, ch, uid, other, reverse && (*reverse)["status"] == "accepted" ? "accepted" : "pending");
    }
    return contact_json(c, mine, uid);
  }, [](json& out) { return http::ok({{"contact", std::move(out)}}, 201); });
}

// POST /api/contacts/accept: the receiver accepts a pending request.
http::Response accept_request(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string id = http::require_string(req.json_object(), "requestId", 100);
  return write_then_reply(r, [id, uid = user.id](db::Connection& c, Changes& ch) {
    auto row = fetch(c, "contacts", id);
    if (!row || (*row)["contact_user_id"] != uid || (*row)["status"] != "pending")
      throw ApiError(404, "Contact request not found");
    std::string asker = (*row)["user_id"];
    set_status(c, ch, *row, "accepted");
    auto mine = relation(c, uid, asker);
    json own;
    if (!mine)
      own = insert_relation(c, ch, uid, asker, "accepted");
    else if ((*mine)["status"] == "pending")
      own = set_status(c, ch, *mine, "accepted");
    else
      own = *mine;
    return contact_json(c, own, uid);
  }, [](json& out) { return http::ok({{"contact", std::move(out)}}); });
}

// POST /api/contacts/decline: the receiver declines (the request row goes).
http::Response decline_request(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string id = http::require_string(req.json_object(), "requestId", 100);
  return write_then_ok(r, [id, uid = user.id](db::Connection& c, Changes& ch) {
    auto row = fetch(c, "contacts", id);
    if (!row || (*row)["contact_user_id"] != uid || (*row)["status"] != "pending")
      throw ApiError(404, "Contact request not found");
    delete_relation(c, ch, *row);
    return json{{"declined", true}, {"requestId", id}};
  });
}

// DELETE /api/contacts/:contactId: both directions of the relation and its memberships.
http::Response remove_contact(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string id = req.params["contactId"];
  auto events = std::make_shared<std::vector<CallEvent>>();
  return write_then_reply(
      r,
      [id, events, uid = user.id](db::Connection& c, Changes& ch) {
        json mine = own_relation(c, id, uid);
        std::string other = mine["contact_user_id"];
        delete_relation(c, ch, mine);
        // The other side loses the relation too, unless it is their block.
        auto theirs = relation(c, other, uid);
        if (theirs && (*theirs)["status"] != "blocked") delete_relation(c, ch, *theirs);
        // Without the relation a call between the two cannot go on.
        *events = fail_calls_between(c, ch, uid, other);
        return json{{"removed", true}, {"contactId", id}};
      },
      [r, events](json& out) {
        send_call_events(r->app, *events);
        return http::ok(std::move(out));
      });
}

// GET /api/contacts?status=: the caller's relations by name.
http::Response list_contacts(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string status = req.query.count("status") ? req.query["status"] : "";
  if (!status.empty() && status != "pending" && status != "accepted" && status != "blocked")
    throw ApiError(400, "status must be one of pending, accepted, blocked");
  return contact_list_reply(*r->app.db, "contacts",
                            std::string("SELECT ") + kContactColumns +
                                " FROM contacts k JOIN users u ON u.id = k.contact_user_id WHERE k.user_id = ? "
                                "AND (? = '' OR k.status = ?) ORDER BY lower(CASE WHEN u.display_name = '' THEN "
                                "u.username ELSE u.display_name END), k.id",
                            {user.id, user.id, status, status});
}

// GET /api/contacts/pending: the requests waiting for the caller.
http::Response pending_requests(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  return contact_list_reply(*r->app.db, "requests",
                            std::string("SELECT ") + kContactColumns +
                                " FROM contacts k JOIN users u ON u.id = k.user_id WHERE k.contact_user_id = ? AND "
                                "k.status = 'pending' AND NOT EXISTS (SELECT 1 FROM contacts b WHERE b.user_id = ? "
                                "AND b.contact_user_id = k.user_id AND b.status = 'blocked') ORDER BY k.created_at, k.id",
                            {user.id, user.id, user.id});
}

}  // namespace

void register_contact_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
      {V::post, "/api/contacts/request", request_contact},
      {V::post, "/api/contacts/accept", accept_request},
      {V::post, "/api/contacts/decline", decline_request},
      {V::delete_, "/api/contacts/:contactId", remove_contact},
      {V::post, "/api/contacts/:contactId/block", block_contact},
      {V::post, "/api/contacts/:contactId/unblock", unblock_contact},
      {V::get, "/api/contacts", list_contacts},
      {V::get, "/api/contacts/pending", pending_requests},
  });
}

}  // namespace velmor::api
