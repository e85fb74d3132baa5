// Contact groups and memberships: only the owner's groups, memberships only for the owner's own relations.
#include <set>

#include "api/groups.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/text_fields.hpp"
#include "api/route_table.hpp"
#include "api/write_reply.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

// Maps a stored contact_groups row to the API shape, renaming each snake_case column to its
// camelCase key.
json group_json(const json& row) {
  return {{"id", row["id"]},
          {"userId", row["user_id"]},
          {"name", row["name"]},
          {"displayOrder", row["display_order"]},
          {"createdAt", row["created_at"]},
          {"updatedAt", row["updated_at"]}};
}

// Selects only the ids in display order, then fetches each full row. Ties in display_order fall
// back to created_at and then id, so two groups with the same order always list the same way.
json list_groups(db::Connection& c, const std::string& user) {
  json out = json::array();
  for (auto& row : c.query("SELECT id FROM contact_groups WHERE user_id = ? ORDER BY display_order, created_at, id", {user}))
    out.push_back(group_json(*fetch(c, "contact_groups", row["id"].get<std::string>())));
  return out;
}

// The 1000 limit handed to require_string only bounds the raw input. The real rule counts UTF-8
// characters after trimming: "  Family  " becomes "Family" with length 6, while an all-space name
// trims to length 0 and gets a 400.
std::string group_name(const json& body) {
  std::string name = trimmed(http::require_string(body, "name", 1000));
  auto n = utf8_length(name);
  if (n < 1 || n > 50) throw ApiError(400, "Group name must be 1 to 50 characters");
  refuse_control_chars(name, "Group name");
  return name;
}

// A missing group and a group owned by another user both give the same 404, so callers cannot tell
// the two apart.
json own_group(db::Connection& c, const std::string& id, const std::string& user) {
  auto row = fetch(c, "contact_groups", id);
  if (!row || (*row)["user_id"] != user) throw ApiError(404, "Contact group not found");
  return *row;
}

// An empty contact_id makes the "? = ''" test true, which lists every membership of the user. That
// is why contact_id is bound twice. Rows follow their group's display order.
json memberships_of(db::Connection& c, const std::string& user, const std::string& contact_id = {}) {
  json out = json::array();
  for (auto& row : c.query("SELECT m.group_id, m.contact_id FROM contact_group_memberships m JOIN contact_groups g "
                           "ON g.id = m.group_id WHERE m.user_id = ? AND (? = '' OR m.contact_id = ?) "
                           "ORDER BY g.display_order, m.created_at, m.id",
                           {user, contact_id, contact_id}))
    out.push_back({{"groupId", row["group_id"]}, {"contactId", row["contact_id"]}});
  return out;
}

// POST /api/contact-groups: a new group at the end of the order (201).
http::Response create_group(const ResourcesPtr& r, http::Request& req) {
  // Authentication and name validation run before write_then_reply, so a bad request fails without
  // entering the write.
  auto user = r->app.require_user(req);
  std::string name = group_name(req.json_object());
  return write_then_reply(r, [=](db::Connection& c, Changes& ch) -> json {
    // Puts the new group after the user's current last one: with orders 0, 1 and 4 the next is 5.
    // COALESCE gives 0 when the user has no groups yet.
    auto next = c.query_one("SELECT COALESCE(MAX(display_order) + 1, 0) AS n FROM contact_groups WHERE user_id = ?",
                            {user.id});
    std::string id = util::new_uuid(), now = util::now_iso();
    c.execute("INSERT INTO contact_groups (id, user_id, name, display_order, created_at, updated_at) "
              "VALUES (?, ?, ?, ?, ?, ?)",
              {id, user.id, name, (*next)["n"].get<std::int64_t>(), now, now});
    // Re-reads the inserted row so that both the change record and the reply carry the values as
    // stored.
    json row = *fetch(c, "contact_groups", id);
    ch.insert("contact_groups", row);
    return group_json(row);
  }, [](json& out) { return http::ok({{"group", std::move(out)}}, 201); });
}

// GET /api/contact-groups: the caller's groups in their order.
http::Response list_own_groups(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  return http::ok({{"groups", r->app.db->read([&](db::Connection& c) { return list_groups(c, user.id); })}});
}

// GET /api/contact-groups/memberships: every membership of the caller's groups.
http::Response list_memberships(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  return http::ok({{"memberships", r->app.db->read([&](db::Connection& c) { return memberships_of(c, user.id); })}});
}

// PUT /api/contact-groups/reorder: new display orders for groups the caller owns.
http::Response reorder_groups(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  auto it = body.find("groupOrders");
  if (it == body.end() || !it->is_array()) throw ApiError(400, "groupOrders must be a list");
  // The cap of 1000 counts raw items, before duplicates are checked.
  if (it->size() > 1000) throw ApiError(400, "groupOrders is too long");
  std::vector<std::pair<std::string, std::int64_t>> orders;
  std::set<std::string> seen;
  for (const auto& item : *it) {
    if (!item.is_object() || !item.contains("groupId") || !item["groupId"].is_string())
      throw ApiError(400, "Each group order needs a groupId");
    // int64_of is checked for presence and for a value of at least 0, so a fraction, a string or
    // -1 is refused with the same 400.
    if (!item.contains("displayOrder") || !int64_of(item["displayOrder"]) || *int64_of(item["displayOrder"]) < 0)
      throw ApiError(400, "displayOrder must be a whole number from 0");
    std::string gid = item["groupId"];
    // set::insert reports false for an id already seen, so a group listed twice rejects the whole
    // request instead of leaving which order wins undefined.
    if (!seen.insert(gid).second) throw ApiError(400, "A group appears twice in groupOrders");
    orders.emplace_back(gid, item["displayOrder"].get<std::int64_t>());
  }
  return write_then_reply(r, [=](db::Connection& c, Changes& ch) -> json {
    for (auto& [gid, order] : orders) {
      // Every listed group must belong to the caller; own_group throws 404 for the first one that
      // does not.
      json before = own_group(c, gid, user.id);
      // A group whose order is already the requested one is skipped, so it gets no new updated_at
      // and no change record.
      if (before["display_order"].get<std::int64_t>() == order) continue;
      c.execute("UPDATE contact_groups SET display_order = ?, updated_at = ? WHERE id = ?", {order, util::now_iso(), gid});
      ch.update("contact_groups", *fetch(c, "contact_groups", gid), before);
    }
    // The reply is the caller's full list in the new order, not only the groups that were sent.
    return list_groups(c, user.id);
  }, [](json& out) { return http::ok({{"groups", std::move(out)}}); });
}

// PUT /api/contact-groups/contacts/bulk-update: the complete list of groups of one relation.
http::Response set_contact_groups(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string contact_id = http::require_string(body, "contactId", 100);
  auto it = body.find("groupIds");
  if (it == body.end() || !it->is_array()) throw ApiError(400, "groupIds must be a list");
  // A std::set drops repeated ids, so ["A","A"] yields a single membership.
  std::set<std::string> wanted;
  for (const auto& g : *it) {
    if (!g.is_string()) throw ApiError(400, "groupIds must be a list of group ids");
    wanted.insert(g.get<std::string>());
  }
  // The limit is checked after deduplication, so it counts distinct group ids.
  if (wanted.size() > 1000) throw ApiError(400, "groupIds is too long");
  return write_then_reply(r, [=](db::Connection& c, Changes& ch) -> json {
    auto contact = fetch(c, "contacts", contact_id);
    // The contact must exist and belong to the caller. Otherwise the 404 is raised before any
    // membership is touched.
    if (!contact || (*contact)["user_id"] != user.id) throw ApiError(404, "Contact not found");
    // Checks ownership of every wanted group before any delete or insert runs below.
    for (const auto& gid : wanted) own_group(c, gid, user.id);
    std::set<std::string> have;
    // Reconciles the stored memberships with the wanted set. With stored {A, B} and wanted {B, C},
    // A is deleted, B is kept and recorded in `have`, and C is inserted by the next loop.
    for (auto& m : c.query("SELECT id, group_id FROM contact_group_memberships WHERE contact_id = ? AND user_id = ?",
                           {contact_id, user.id})) {
      std::string gid = m["group_id"];
      if (wanted.count(gid)) {
        have.insert(gid);
        continue;
      }
      // The old row is fetched before the DELETE so that the removal record holds its full
      // content.
      json old = *fetch(c, "contact_group_memberships", m["id"].get<std::string>());
      c.execute("DELETE FROM contact_group_memberships WHERE id = ?", {m["id"].get<std::string>()});
      ch.remove("contact_group_memberships", old);
    }
    for (const auto& gid : wanted) {
      if (have.count(gid)) continue;
      std::string id = util::new_uuid();
      c.execute("INSERT INTO contact_group_memberships (id, group_id, contact_id, user_id, created_at) "
                "VALUES (?, ?, ?, ?, ?)",
                {id, gid, contact_id, user.id, util::now_iso()});
      ch.insert("contact_group_memberships", *fetch(c, "contact_group_memberships", id));
    }
    // The reply lists only this contact's memberships, in group display order.
    return memberships_of(c, user.id, contact_id);
  }, [](json& out) { return http::ok({{"memberships", std::move(out)}}); });
}

// PUT /api/contact-groups/:groupId: a new name.
http::Response rename_group(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string name = group_name(req.json_object());
  std::string id = req.params["groupId"];
  return write_then_reply(r, [=](db::Connection& c, Changes& ch) -> json {
    // own_group checks the caller's ownership and also captures the previous row for the update
    // record.
    json before = own_group(c, id, user.id);
    c.execute("UPDATE contact_groups SET name = ?, updated_at = ? WHERE id = ?",
              {name, util::now_iso(), before["id"].get<std::string>()});
    json row = *fetch(c, "contact_groups", before["id"].get<std::string>());
    ch.update("contact_groups", row, before);
    return group_json(row);
  }, [](json& out) { return http::ok({{"group", std::move(out)}}); });
}

// DELETE /api/contact-groups/:groupId: the group and its memberships.
http::Response delete_group(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string id = req.params["groupId"];
  return write_then_reply(r, [=](db::Connection& c, Changes& ch) -> json {
    json before = own_group(c, id, user.id);
    // Each membership row of the group is read and recorded as removed before the group's own
    // DELETE runs. The only statement executed here deletes the group row.
    for (auto& m : c.query("SELECT id FROM contact_group_memberships WHERE group_id = ?", {id}))
      ch.remove("contact_group_memberships", *fetch(c, "contact_group_memberships", m["id"].get<std::string>()));
    c.execute("DELETE FROM contact_groups WHERE id = ?", {id});
    ch.remove("contact_groups", before);
    return json{{"deleted", true}, {"groupId", id}};
  }, [](json& out) { return http::ok(std::move(out)); });
}

}  // namespace

// Binds each contact-group path and verb to its handler through mount.
void register_group_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
      {V::post, "/api/contact-groups", create_group},
      {V::get, "/api/contact-groups", list_own_groups},
      {V::get, "/api/contact-groups/memberships", list_memberships},
      {V::put, "/api/contact-groups/reorder", reorder_groups},
      {V::put, "/api/contact-groups/contacts/bulk-update", set_contact_groups},
      {V::put, "/api/contact-groups/:groupId", rename_group},
      {V::delete_, "/api/contact-groups/:groupId", delete_group},
  });
}

}  // namespace velmor::api
