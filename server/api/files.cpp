// File transfers: offer ("pending" plus the "file" message), accept and decline by the receiver, cancel by
// either party, upload by the sender once accepted ("completed"), download by the two parties, look-ups by
// message and conversation; pending offers expire after VELMOR_FILE_OFFER_TTL seconds, and an accepted transfer
// fails once its bytes can no longer come for VELMOR_FILE_UPLOAD_STALL seconds.
#include <iostream>
#include <limits>
#include <unordered_map>

#include "api/files.hpp"
#include "api/multipart.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/text_fields.hpp"
#include "api/uploads.hpp"
#include "api/route_table.hpp"
#include "api/write_reply.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

constexpr std::int64_t kMaxFile = 104857600;

json transfer_json(const json& row) {
  return {{"id", row["id"]},
          {"conversationId", row["conversation_id"]},
          {"messageId", row["message_id"]},
          {"senderId", row["sender_id"]},
          {"receiverId", row["receiver_id"]},
          {"filename", row["filename"]},
          {"fileSize", row["file_size"]},
          {"mimeType", row["mime_type"]},
          {"status", row["status"]},
          {"createdAt", row["created_at"]},
          {"updatedAt", row["updated_at"]},
          {"expiresAt", row["expires_at"]}};
}

bool valid_filename(const std::string& f) {
  if (f.empty() || f.size() > 255 || f == "." || f == "..") return false;
  if (has_control_chars(f)) return false;
  for (unsigned char c : f)
    if (c == '/' || c == '\\') return false;
  return true;
}

bool valid_mime(const std::string& m) {
  if (m.empty() || m.size() > 255) return false;
  auto slash = m.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == m.size()) return false;
  for (unsigned char c : m)
    if (!(std::isalnum(c) || c == '/' || c == '.' || c == '+' || c == '-' || c == '_' || c == ';' || c == '=' || c == ' '))
      return false;
  return true;
}

json set_status(db::Connection& c, Changes& ch, const json& before, const std::string& status,
                const std::optional<std::string>& upload_id = std::nullopt) {
  std::string id = before["id"];
  if (upload_id)
    c.execute("UPDATE file_transfer_requests SET status = ?, upload_id = ?, updated_at = ? WHERE id = ?",
              {status, *upload_id, util::now_iso(), id});
  else
    c.execute("UPDATE file_transfer_requests SET status = ?, updated_at = ? WHERE id = ?", {status, util::now_iso(), id});
  json after = *fetch(c, "file_transfer_requests", id);
  ch.update("file_transfer_requests", after, before);
  return after;
}

bool past_its_time(const json& row) {
  return row["status"] == "pending" && row["expires_at"].is_string() &&
         row["expires_at"].get<std::string>() <= util::now_iso();
}

// The transfer as stored, for one of its two parties.
json party_transfer(db::Connection& c, const std::string& id, const std::string& user) {
  auto row = fetch(c, "file_transfer_requests", id);
  if (!row) throw ApiError(404, "File transfer not found");
  if ((*row)["sender_id"] != user && (*row)["receiver_id"] != user)
    throw ApiError(403, "You are not a party of this file transfer");
  return *row;
}

// The transfer for a change by one of its two parties; a pending offer past its time becomes "expired" first.
json require_transfer(db::Connection& c, Changes& ch, const std::string& id, const std::string& user) {
  json row = party_transfer(c, id, user);
  return past_its_time(row) ? set_status(c, ch, row, "expired") : row;
}

// The transfer as a look-up shows it, without writing: a pending offer past its time reads "expired", as
// the sweep (a moment later) stores and announces it.
json view_transfer(db::Connection& c, const std::string& id, const std::string& user) {
  json row = party_transfer(c, id, user);
  if (past_its_time(row)) {
    row["status"] = "expired";
    row["updated_at"] = row["expires_at"];
  }
  return row;
}

}  // namespace

namespace {

// The bytes of an accepted transfer live only in its sender's running program, which uploads them: a transfer
// whose sender has had no realtime connection for the bound (the program was killed, or is gone for good)
// gets no bytes any more and ends "failed", so that neither card waits for ever.
std::vector<std::string> stalled_uploads(Resources& r, const std::vector<json>& accepted) {
  const std::int64_t now = util::now_unix();
  std::unordered_map<std::string, std::int64_t> still;
  std::vector<std::string> stalled;
  for (const auto& row : accepted) {
    const std::string id = row["id"];
    if (r.app.hub->has_connection(row["sender_id"].get<std::string>())) continue;
    auto seen = r.uploads_without_sender.find(id);
    const std::int64_t since = seen == r.uploads_without_sender.end() ? now : seen->second;
    if (now - since >= r.settings.file_upload_stall)
      stalled.push_back(id);
    else
      still.emplace(id, since);
  }
  r.uploads_without_sender = std::move(still);
  return stalled;
}

}  // namespace

void sweep_files(Resources& r) {
  std::string now = util::now_iso();
  auto due = r.app.db->read([&](db::Connection& c) {
    return c.query("SELECT id FROM file_transfer_requests WHERE status = 'pending' AND expires_at <= ?", {now});
  });
  auto accepted = r.app.db->read([&](db::Connection& c) {
    return c.query("SELECT id, sender_id FROM file_transfer_requests WHERE status = 'accepted'", {});
  });
  r.download_tickets.sweep();
  auto stalled = stalled_uploads(r, accepted);
  if (due.empty() && stalled.empty()) return;
  Changes ch;
  r.app.db->write([&](db::Connection& c) {
    for (auto& row : due) {
      auto t = fetch(c, "file_transfer_requests", row["id"].get<std::string>());
      if (t && (*t)["status"] == "pending") set_status(c, ch, *t, "expired");
    }
    for (const auto& id : stalled) {
      auto t = fetch(c, "file_transfer_requests", id);
      if (!t || (*t)["status"] != "accepted") continue;
      set_status(c, ch, *t, "failed");
      std::cerr << "File transfer " << id << " failed: its sender's program has been gone for "
                << r.settings.file_upload_stall << " s with the upload not made" << std::endl;
    }
  });
  ch.publish(r.app);
}

namespace {
// POST /api/files/transfer/:transferId/accept, /decline (the receiver, while pending) and /cancel (either
// party, while pending or accepted).
http::Response transfer_action(const ResourcesPtr& r, http::Request& req, const std::string& what) {
  auto user = r->app.require_user(req);
  // The data is the transfer, or {"refusal": text} (409): an offer that just expired is kept expired (and
  // published) before the refusal.
  return write_then_reply(
      r,
      [what, id = req.params["transferId"], uid = user.id](db::Connection& c, Changes& ch) -> json {
        json t = require_transfer(c, ch, id, uid);
        std::string status = t["status"];
        if (what == "accept" || what == "decline") {
          if (t["receiver_id"] != uid)
            throw ApiError(403, what == "accept" ? "Only the receiver can accept this file transfer"
                                                 : "Only the receiver can decline this file transfer");
          if (status != "pending") return {{"refusal", "File transfer is no longer pending (" + status + ")"}};
          t = set_status(c, ch, t, what == "accept" ? "accepted" : "declined");
        } else {
          if (status != "pending" && status != "accepted")
            return {{"refusal", "File transfer can no longer be cancelled (" + status + ")"}};
          t = set_status(c, ch, t, "cancelled");
        }
        return transfer_json(t);
      },
      [](json& out) {
        if (out.contains("refusal")) throw ApiError(409, out["refusal"].get<std::string>());
        return http::ok({{"transferRequest", std::move(out)}});
      });
}
http::Response accept_transfer(const ResourcesPtr& r, http::Request& req) { return transfer_action(r, req, "accept"); }
http::Response decline_transfer(const ResourcesPtr& r, http::Request& req) { return transfer_action(r, req, "decline"); }
http::Response cancel_transfer(const ResourcesPtr& r, http::Request& req) { return transfer_action(r, req, "cancel"); }

http::RouteOptions file_upload_options() {
  http::RouteOptions o;
  o.max_body = static_cast<std::size_t>(kMaxFile) + 256 * 1024;
  o.body_to_file = true;
  return o;
}

// POST /api/files/initiate: a pending offer and its "file" message (201).
http::Response offer_file(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string conv = http::require_string(body, "conversationId", 100);
  auto receiver = http::optional_string(body, "receiverId", 100);
  std::string filename = http::require_string(body, "filename", 1000);
  if (!valid_filename(filename)) throw ApiError(400, "filename is not a valid file name");
  if (!body.contains("fileSize") || !body["fileSize"].is_number_integer()) throw ApiError(400, "fileSize must be a whole number");
  // Past INT64_MAX the number is still a size, far too large (read as signed it would wrap below zero).
  std::int64_t size = int64_of(body["fileSize"]).value_or(std::numeric_limits<std::int64_t>::max());
  if (size <= 0) throw ApiError(400, "File is empty");
  if (size > kMaxFile) throw ApiError(400, "File size exceeds maximum allowed size of 100.00 MB");
  std::string mime = http::optional_string(body, "mimeType", 1000).value_or("");
  if (mime.empty()) mime = "application/octet-stream";
  if (!valid_mime(mime)) throw ApiError(400, "mimeType is not a valid media type");
  App::limit(r->app.limits.file_offers, "Too many file offers", user.id, conv);
  std::string expires = util::iso_from_unix(util::now_unix() + r->settings.file_offer_ttl);
  return write_then_ok(r, [conv, receiver, filename, size, mime, expires, uid = user.id](db::Connection& c, Changes& ch) {
    require_participant(c, conv, uid);
    require_contacts(c, conv, uid);
    auto others = other_participants(c, conv, uid);
    std::string to;
    if (receiver) {
      for (const auto& o : others)
        if (o == *receiver) to = o;
      if (to.empty()) throw ApiError(400, "receiverId is not a participant of this conversation");
    } else if (!others.empty()) {
      to = others.front();
    } else {
      throw ApiError(400, "The conversation has no one to receive the file");
    }
    // The offer's row is published before its message's: a window that draws the message's card has the
    // card's record from its feed of transfers already.
    Changes message_change;
    json msg = insert_message(c, message_change, conv, uid, "Sent a file: " + filename, "file",
                              {{"fileTransferRequest", {{"filename", filename}, {"size", size}, {"mimeType", mime}}}});
    std::string id = util::new_uuid(), now = util::now_iso();
    c.execute("INSERT INTO file_transfer_requests (id, conversation_id, message_id, sender_id, receiver_id, filename, "
              "file_size, mime_type, status, created_at, updated_at, expires_at) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?, ?, ?)",
              {id, conv, msg["id"].get<std::string>(), uid, to, filename, size, mime, now, now, expires});
    json t = *fetch(c, "file_transfer_requests", id);
    ch.insert("file_transfer_requests", t);
    for (auto& item : message_change.items) ch.items.push_back(std::move(item));
    return json{{"transferRequest", transfer_json(t)}, {"message", message_json(c, msg)}};
  }, 201);
}

// POST /api/files/upload: the sender's bytes of an accepted offer; the transfer completes.
http::Response upload_file(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  auto form = parse_multipart_file(req);
  const FilePart* tid = form.find("transfer_id");
  const FilePart* file = form.find("file");
  if (!tid || tid->size == 0) throw ApiError(400, "transfer_id is required");
  if (!file || file->filename.empty()) throw ApiError(400, "No file uploaded (field \"file\")");
  std::string id = tid->text();
  json t = r->app.db->read([&](db::Connection& c) { return view_transfer(c, id, user.id); });
  if (t["sender_id"] != user.id) throw ApiError(403, "Only the sender can upload this file");
  if (t["status"] != "accepted") throw ApiError(409, "File transfer has not been accepted");
  auto size = static_cast<std::int64_t>(file->size);
  if (size > kMaxFile) throw ApiError(413, "File size exceeds maximum allowed size of 100.00 MB");
  if (size != t["file_size"].get<std::int64_t>())
    throw ApiError(400, "The uploaded file's size does not match the offered size");
  // The stored file is removed again unless the transfer that names it is committed.
  r->app.db->read([&](db::Connection& c) { require_storage(*r, c, user.id, file->size); });
  auto stored = std::make_shared<StoredFile>();
  stored->id = util::new_uuid();
  stored->path = store_upload(*r, stored->id, form, *file);
  return write_then_reply(
      r,
      [r, stored, id, size, uid = user.id](db::Connection& c, Changes& ch) {
        json now_t = *fetch(c, "file_transfer_requests", id);
        if (now_t["status"] != "accepted") throw ApiError(409, "File transfer has not been accepted");
        require_storage(*r, c, uid, static_cast<std::uint64_t>(size));
        c.execute("INSERT INTO uploads (id, user_id, kind, filename, mime_type, size, storage_path, created_at) "
                  "VALUES (?, ?, 'file', ?, ?, ?, ?, ?)",
                  {stored->id, uid, now_t["filename"].get<std::string>(), now_t["mime_type"].get<std::string>(), size,
                   stored->path.string(), util::now_iso()});
        return transfer_json(set_status(c, ch, now_t, "completed", stored->id));
      },
      [stored](json& out) {
        stored->kept = true;
        return http::ok({{"transferRequest", std::move(out)}});
      });
}

// A completed transfer for one of its parties, with its stored upload; 404 while the bytes are not there.
std::pair<json, json> completed_transfer(Resources& r, const std::string& id, const std::string& user) {
  json t;
  std::optional<json> upload;
  r.app.db->read([&](db::Connection& c) {
    t = view_transfer(c, id, user);
    if (t["upload_id"].is_string()) upload = fetch(c, "uploads", t["upload_id"].get<std::string>());
  });
  if (t["status"] != "completed" || !upload) throw ApiError(404, "The file has not been uploaded");
  return {std::move(t), std::move(*upload)};
}

// POST /api/files/transfer/:transferId/download-ticket: a one-use ticket for the receiver's download of a
// completed transfer through a plain link (see DownloadTickets).
http::Response issue_download_ticket(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const std::string id = req.params["transferId"];
  json t = completed_transfer(*r, id, user.id).first;
  if (t["receiver_id"] != user.id) throw ApiError(403, "Only the receiver can open this file");
  return http::ok({{"ticket", r->download_tickets.issue(id, user.id)},
                   {"expiresIn", DownloadTickets::kLifetime.count()}});
}

// GET /api/files/transfer/:transferId/download: the bytes of a completed transfer, as an attachment, for a
// party signed in with a bearer token, or for the holder of a download ticket of this transfer
// (`?ticket=`), which the request uses up.
http::Response download_file(const ResourcesPtr& r, http::Request& req) {
  const std::string id = req.params["transferId"];
  std::string user_id;
  if (auto ticket = req.query.find("ticket"); ticket != req.query.end()) {
    auto holder = r->download_tickets.redeem(ticket->second, id);
    if (!holder) throw ApiError(401, "The download ticket is not valid (used, expired or for another file)");
    user_id = *holder;
  } else {
    user_id = r->app.require_user(req).id;
  }
  auto [t, upload] = completed_transfer(*r, id, user_id);
  return file_response(upload["storage_path"].get<std::string>(), t["mime_type"].get<std::string>(),
                       attachment_disposition(t["filename"]));
}

// GET /api/files/message/:messageId/transfer: the offer a "file" message announces.
http::Response transfer_of_message(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  json out = r->app.db->read([&](db::Connection& c) {
    auto row = c.query_one("SELECT id FROM file_transfer_requests WHERE message_id = ?", {req.params["messageId"]});
    if (!row) throw ApiError(404, "File transfer not found");
    return transfer_json(view_transfer(c, (*row)["id"], user.id));
  });
  return http::ok({{"transferRequest", out}});
}

// GET /api/files/conversation/:conversationId/transfers: every offer of a conversation.
http::Response transfers_of_conversation(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  json out = r->app.db->read([&](db::Connection& c) {
    require_participant(c, req.params["conversationId"], user.id);
    json list = json::array();
    for (auto& row : c.query("SELECT id FROM file_transfer_requests WHERE conversation_id = ? ORDER BY created_at, id",
                             {req.params["conversationId"]}))
      list.push_back(transfer_json(view_transfer(c, row["id"], user.id)));
    return list;
  });
  return http::ok({{"transferRequests", out}});
}

}  // namespace

void register_file_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
      {V::post, "/api/files/initiate", offer_file},
      {V::post, "/api/files/transfer/:transferId/accept", accept_transfer},
      {V::post, "/api/files/transfer/:transferId/decline", decline_transfer},
      {V::post, "/api/files/transfer/:transferId/cancel", cancel_transfer},
      {V::post, "/api/files/upload", upload_file, file_upload_options()},
      {V::post, "/api/files/transfer/:transferId/download-ticket", issue_download_ticket},
      {V::get, "/api/files/transfer/:transferId/download", download_file},
      {V::get, "/api/files/message/:messageId/transfer", transfer_of_message},
      {V::get, "/api/files/conversation/:conversationId/transfers", transfers_of_conversation},
  });
}

}  // namespace velmor::api
