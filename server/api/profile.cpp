// Profile: PUT /api/users/profile, the display picture upload and removal, the list of uploaded pictures, and
// GET /api/uploads/:uploadId, which serves pictures and voice clips to the pages (the id is the capability:
// a random UUID, as an <img> or <audio> element cannot send the bearer token).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "api/multipart.hpp"
#include "api/png_head.hpp"
#include "api/profile.hpp"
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
constexpr std::size_t kMaxPicture = 5242880;
// Every contact's program decodes the picture, and a picture small in bytes may declare millions of pixels
// (a decompression bomb), so the size its head declares is bounded as well: room for a 24 megapixel photo
// (6000 x 4000) and for a wide panorama, at most 128 MiB once decoded.
constexpr std::uint32_t kMaxPictureSide = 8192;
constexpr std::uint64_t kMaxPicturePixels = 32u << 20;

bool is_jpeg(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }
bool is_png(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }

// The built-in pictures of the application's own pages, which the display-picture window offers first.
constexpr std::string_view kBuiltInPictureDir = "/default-profile-pictures/";
constexpr std::array<std::string_view, 11> kBuiltInPictures = {
    "friendly_dog.png", "beach_chairs.png",  "chess_pieces.png",   "dirt_bike.png",
    "orange_daisy.png", "palm_trees.png",    "rocket_launch.png",  "rubber_ducky.png",
    "running_horses.png", "skateboarder.png", "soccer_ball.png"};

// A display picture others' programs load when they show the user: only a built-in picture or one of the
// user's own uploads (see own_address_rest); the picture is shown to contacts at every sign-in.
bool is_own_picture(Resources& r, const std::string& user_id, const std::string& url) {
  if (url.rfind(kBuiltInPictureDir, 0) == 0) {
    std::string_view file = std::string_view(url).substr(kBuiltInPictureDir.size());
    return std::find(kBuiltInPictures.begin(), kBuiltInPictures.end(), file) != kBuiltInPictures.end();
  }
  auto id = own_address_rest(r.app, url, "/api/uploads/");
  if (!id || id->size() > 64) return false;
  return r.app.db
      ->read([&](db::Connection& c) {
        return c.query_one("SELECT 1 AS x FROM uploads WHERE id = ? AND user_id = ? AND kind = 'display_picture'",
                           {*id, user_id});
      })
      .has_value();
}

// The user's row changed by `sql`; the reply {"user"} once committed (a users UPDATE when it changed).
http::Response update_user(const ResourcesPtr& r, const std::string& user_id, const std::string& sql, const db::Params& params) {
  return write_then_reply(
      r,
      [user_id, sql, params](db::Connection& c, Changes& ch) {
        auto before = fetch(c, "users", user_id);
        if (!before) throw ApiError(404, "User not found");
        c.execute(sql, params);
        json after = *fetch(c, "users", user_id);
        if (after != *before) ch.update("users", after, *before);
        return user_json(after);
      },
      [](json& u) { return http::ok({{"user", std::move(u)}}); });
}
http::RouteOptions picture_upload_options() {
  http::RouteOptions o;
  o.max_body = kMaxPicture + 64 * 1024;
  o.body_to_file = true;
  return o;
}

// PUT /api/users/profile: display name and personal message, or the display picture address.
http::Response update_profile(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  std::string now = util::now_iso();
  bool has_name = body.contains("displayName"), has_message = body.contains("personalMessage");
  if (body.contains("displayPictureUrl")) {
    const json& v = body["displayPictureUrl"];
    if (!v.is_null() && !v.is_string()) throw ApiError(400, "displayPictureUrl must be a string");
    std::string url = v.is_string() ? trimmed(v.get<std::string>()) : "";
    if (has_name || has_message) throw ApiError(400, "Send either the display picture or the name and message");
    if (!url.empty() && !is_own_picture(*r, user.id, url))
      throw ApiError(400, "displayPictureUrl must be a built-in picture or a picture you uploaded");
    db::Param p = url.empty() ? db::Param(nullptr) : db::Param(url);
    return update_user(r, user.id, "UPDATE users SET display_picture_url = ?, updated_at = ? WHERE id = ?",
                       {p, now, user.id});
  }
  if (!has_name && !has_message) throw ApiError(400, "Nothing to update: send displayName, personalMessage or displayPictureUrl");
  std::optional<std::string> name, message;
  if (has_name) {
    name = trimmed(http::require_string(body, "displayName", 1000));
    if (utf8_length(*name) > 50) throw ApiError(400, "Display name must be at most 50 characters");
    refuse_control_chars(*name, "Display name");
  }
  if (has_message) {
    const json& v = body["personalMessage"];
    if (!v.is_null() && !v.is_string()) throw ApiError(400, "personalMessage must be a string");
    message = v.is_string() ? trimmed(v.get<std::string>()) : "";
    if (utf8_length(*message) > 150) throw ApiError(400, "Personal message must be at most 150 characters");
    refuse_control_chars(*message, "Personal message");
  }
  return update_user(
      r, user.id,
      "UPDATE users SET display_name = CASE WHEN ? = 1 THEN (CASE WHEN ? = '' THEN username ELSE ? END) "
      "ELSE display_name END, personal_message = CASE WHEN ? = 1 THEN ? ELSE personal_message END, updated_at = ? "
      "WHERE id = ?",
      {static_cast<std::int64_t>(name ? 1 : 0), name.value_or(""), name.value_or(""),
       static_cast<std::int64_t>(message ? 1 : 0), message.value_or(""), now, user.id});
}

// POST /api/users/display-picture: a JPEG or PNG upload, set as the picture (201).
http::Response upload_display_picture(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  auto form = parse_multipart_file(req);
  const FilePart* file = form.find("file");
  if (!file || file->filename.empty()) throw ApiError(400, "No file uploaded (field \"file\")");
  refuse_control_chars(file->filename, "File name");
  static const char* kInvalid = "Invalid file type. Only JPEG and PNG images are allowed";
  const std::string& t = file->content_type;
  if (!t.empty() && t != "image/jpeg" && t != "image/png" && t != "image/jpg") throw ApiError(400, kInvalid);
  if (file->size > kMaxPicture) throw ApiError(413, "Image size must be less than 5MB");
  if (file->size == 0) throw ApiError(400, "The uploaded file is empty");
  // What the bytes are decides, whatever type the client named: the picture is served with that type. All
  // of them (at most 5 MiB) are read, as a JPEG's frame header may follow large metadata segments (a
  // camera's Exif and thumbnail, an editor's XMP).
  std::string bytes = form.head(*file, kMaxPicture);
  std::string mime = is_jpeg(bytes) ? "image/jpeg" : is_png(bytes) ? "image/png" : "";
  if (mime.empty()) throw ApiError(400, kInvalid);
  std::uint32_t width = 0, height = 0;
  if (mime == "image/png") {
    auto head = png_head(bytes);
    if (!head) throw ApiError(400, "The PNG image is damaged: its header cannot be read");
    width = head->width, height = head->height;
  } else {
    auto frame = jpeg_frame(bytes);
    if (!frame) throw ApiError(400, "The JPEG image is damaged: its frame header cannot be read");
    width = frame->width, height = frame->height;
  }
  if (width > kMaxPictureSide || height > kMaxPictureSide || std::uint64_t(width) * height > kMaxPicturePixels)
    throw ApiError(413, "Image is too large (at most " + std::to_string(kMaxPictureSide) + " pixels on a side and " +
                            std::to_string(kMaxPicturePixels) + " pixels)");
  // The stored picture is removed again unless the rows that name it are committed.
  App::limit(r->app.limits.picture_uploads, "Too many picture uploads", user.id);
  r->app.db->read([&](db::Connection& c) { require_storage(*r, c, user.id, file->size); });
  auto stored = std::make_shared<StoredFile>();
  stored->id = util::new_uuid();
  stored->path = store_upload(*r, stored->id, form, *file);
  std::string url = public_base(r->app) + "/api/uploads/" + stored->id;
  std::string name = utf8_prefix(file->filename, 255);
  auto size = static_cast<std::int64_t>(file->size);
  return write_then_reply(
      r,
      [r, stored, url, name, mime, size, uid = user.id](db::Connection& c, Changes& ch) {
        std::string now = util::now_iso();
        require_storage(*r, c, uid, static_cast<std::uint64_t>(size));
        c.execute("INSERT INTO uploads (id, user_id, kind, filename, mime_type, size, storage_path, created_at) "
                  "VALUES (?, ?, 'display_picture', ?, ?, ?, ?, ?)",
                  {stored->id, uid, name, mime, size, stored->path.string(), now});
        auto before = fetch(c, "users", uid);
        if (!before) throw ApiError(404, "User not found");
        c.execute("UPDATE users SET display_picture_url = ?, updated_at = ? WHERE id = ?", {url, now, uid});
        json after = *fetch(c, "users", uid);
        ch.update("users", after, *before);
        return json{{"user", user_json(after)}, {"picture", {{"id", stored->id}, {"pictureUrl", url}, {"fileName", name}}}};
      },
      [stored](json& out) {
        stored->kept = true;
        return http::ok(std::move(out), 201);
      });
}

// DELETE /api/users/display-picture: the picture cleared (the upload stays listed).
http::Response clear_display_picture(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  return update_user(r, user.id, "UPDATE users SET display_picture_url = NULL, updated_at = ? WHERE id = ?",
                     {util::now_iso(), user.id});
}

// GET /api/users/profile-pictures: the caller's uploaded pictures, newest first.
http::Response list_profile_pictures(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::string base = public_base(r->app);
  auto rows = r->app.db->read([&](db::Connection& c) {
    return c.query("SELECT id, filename, created_at FROM uploads WHERE user_id = ? AND kind = 'display_picture' "
                   "ORDER BY created_at DESC, id",
                   {user.id});
  });
  json list = json::array();
  for (auto& row : rows)
    list.push_back({{"id", row["id"]},
                    {"pictureUrl", base + "/api/uploads/" + row["id"].get<std::string>()},
                    {"fileName", row["filename"]},
                    {"createdAt", row["created_at"]}});
  return http::ok({{"pictures", list}});
}

// GET /api/uploads/:uploadId (public): a picture or voice clip; transferred files are never served here.
http::Response serve_upload(const ResourcesPtr& r, http::Request& req) {
  auto row = r->app.db->read([&](db::Connection& c) {
    return c.query_one("SELECT kind, mime_type, storage_path FROM uploads WHERE id = ?", {req.params["uploadId"]});
  });
  // Transferred files are served only through their authenticated download route.
  if (!row || (*row)["kind"] == "file") throw ApiError(404, "File not found");
  return file_response((*row)["storage_path"].get<std::string>(), (*row)["mime_type"].get<std::string>());
}

}  // namespace

void register_profile_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
      {V::put, "/api/users/profile", update_profile},
      {V::post, "/api/users/display-picture", upload_display_picture, picture_upload_options()},
      {V::delete_, "/api/users/display-picture", clear_display_picture},
      {V::get, "/api/users/profile-pictures", list_profile_pictures},
      {V::get, "/api/uploads/:uploadId", serve_upload},
  });
}

}  // namespace velmor::api
