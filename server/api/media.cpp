// Media search for winks: GET /api/media/{gifs|stickers|memes}/trending and /search?q=, from the catalogue
// shipped in <data>/media/catalog.json, whose pictures are served by GET /api/media/files/:kind/:file.
#include <fstream>
#include <iostream>

#include "api/media.hpp"
#include "api/resources.hpp"
#include "api/uploads.hpp"
#include "api/route_table.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

// Holds, for each of the three kinds, the list of catalogue entries that passed load_catalogue's
// checks.
struct Catalogue {
  json kinds = json::object();  // kind -> list of {id, file, title, tags}
};

// A missing or unparsable catalogue file only logs and returns an empty Catalogue, so every kind
// then answers 404. Entries without an id, or whose file is not a string or contains '/', are
// dropped. This keeps every served file name a single name inside its kind's directory.
Catalogue load_catalogue(const std::filesystem::path& root) {
  Catalogue cat;
  std::ifstream in(root / "media" / "catalog.json");
  if (!in) {
    std::cerr << "Media catalogue not found under " << (root / "media").string() << std::endl;
    return cat;
  }
  // Passing false for allow_exceptions makes a parse error yield a discarded value instead of
  // throwing. The is_object test below catches that case.
  auto parsed = json::parse(in, nullptr, false);
  if (!parsed.is_object()) {
    std::cerr << "Media catalogue is not valid JSON" << std::endl;
    return cat;
  }
  for (const char* kind : {"gifs", "stickers", "memes"}) {
    json list = json::array();
    if (parsed.contains(kind) && parsed[kind].is_array())
      for (const auto& item : parsed[kind])
        if (item.is_object() && item.contains("id") && item.contains("file") && item["file"].is_string() &&
            item["file"].get<std::string>().find('/') == std::string::npos)
          list.push_back(item);
    cat.kinds[kind] = list;
  }
  return cat;
}

// A missing or empty parameter gives the default. The value must be consumed whole and lie within
// [lo, hi]: "20abc" fails the length check, and "99999999999999999999" makes stoll throw
// out_of_range. Both end in the same 400.
std::int64_t number_param(const http::Request& req, const char* key, std::int64_t def, std::int64_t lo, std::int64_t hi) {
  auto it = req.query.find(key);
  if (it == req.query.end() || it->second.empty()) return def;
  try {
    std::size_t n = 0;
    long long v = std::stoll(it->second, &n);
    if (n == it->second.size() && v >= lo && v <= hi) return v;
  } catch (...) {
  }
  throw ApiError(400, std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
}

std::string content_type_of(const std::string& file) {
  // The type follows the text after the last dot, case-insensitively: "Cat.GIF" gives image/gif. A
  // name with no dot, or an unknown extension, gives application/octet-stream.
  auto dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : util::to_lower(file.substr(dot + 1));
  if (ext == "gif") return "image/gif";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "webp") return "image/webp";
  return "application/octet-stream";
}

// GET /api/media/:kind/trending and /search?q=: the catalogue's pictures of a kind, those matching the
// search in their title or tags when `search`.
http::Response list_media(const ResourcesPtr& r, const Catalogue& cat, http::Request& req, bool search) {
  // The result is unused. The call only requires an authenticated caller.
  r->app.require_user(req);
  std::string kind = req.params["kind"];
  if (!cat.kinds.contains(kind)) throw ApiError(404, "Unknown media kind (gifs, stickers or memes)");
  std::int64_t limit = number_param(req, "limit", 20, 1, 50);
  std::int64_t offset = number_param(req, "offset", 0, 0, 100000);
  // The query is trimmed and lowercased, and it is read only for a search. Trending therefore
  // ignores any q.
  std::string q = search && req.query.count("q") ? util::to_lower(util::trim(req.query["q"])) : "";
  if (search && q.empty()) throw ApiError(400, "q is required");
  if (q.size() > 200) throw ApiError(400, "q is too long");
  std::string base = public_base(r->app);
  json results = json::array();
  std::int64_t matched = 0;
  // `matched` counts every match so that `total` covers the whole result, while items are
  // collected only past `offset` and up to `limit`. With 45 matches, offset 20 and limit 20, the
  // results are matches 21 to 40 and total is 45.
  for (const auto& item : cat.kinds[kind]) {
    if (search) {
      std::string hay = util::to_lower(item.value("title", ""));
      if (item.contains("tags") && item["tags"].is_array())
        for (const auto& t : item["tags"])
          if (t.is_string()) hay += " " + util::to_lower(t.get<std::string>());
      // A case-insensitive substring test against the title and tags joined by spaces. "cat"
      // therefore matches a title "Wildcat" or a tag "cats".
      if (hay.find(q) == std::string::npos) continue;
    }
    if (matched++ < offset || static_cast<std::int64_t>(results.size()) >= limit) continue;
    // Builds the absolute URL on public_base, the same prefix that is_media_address later accepts.
    std::string url = base + "/api/media/files/" + kind + "/" + item["file"].get<std::string>();
    results.push_back({{"id", item["id"]}, {"url", url}, {"preview", url}, {"title", item.value("title", "")}});
  }
  return http::ok({{"results", results}, {"total", matched}, {"limit", limit}, {"offset", offset}});
}

http::Response trending_media(const ResourcesPtr& r, const Catalogue& cat, http::Request& req) {
  return list_media(r, cat, req, false);
}

http::Response search_media(const ResourcesPtr& r, const Catalogue& cat, http::Request& req) {
  return list_media(r, cat, req, true);
}

// GET /api/media/files/:kind/:file: a catalogue picture.
http::Response media_file(const ResourcesPtr& r, const Catalogue& cat, http::Request& req) {
  std::string kind = req.params["kind"], file = req.params["file"];
  if (!cat.kinds.contains(kind)) throw ApiError(404, "File not found");
  for (const auto& item : cat.kinds[kind])
    if (item["file"] == file)  // only names listed in the catalogue, never a path from the request
      return file_response(r->settings.data_root / "media" / kind / file, content_type_of(file));
  throw ApiError(404, "File not found");
}

}  // namespace

void register_media_routes(const ResourcesPtr& r) {
  // The catalogue is read once, at registration. The routes and the is_media_address check share
  // the same immutable copy.
  auto cat = std::make_shared<const Catalogue>(load_catalogue(r->settings.data_root));
  // Winks may name only these pictures (see own_address_rest).
  r->is_media_address = [raw = r.get(), cat](const std::string& url) {
    auto named = own_address_rest(raw->app, url, "/api/media/files/");
    if (!named) return false;
    const std::string& rest = *named;
    auto slash = rest.find('/');
    if (slash == std::string::npos) return false;
    std::string kind = rest.substr(0, slash), file = rest.substr(slash + 1);
    if (!cat->kinds.contains(kind)) return false;
    for (const auto& item : cat->kinds[kind])
      if (item["file"] == file) return true;
    return false;
  };
  using V = http::bhttp::verb;
  mount(r, cat, {
                    {V::get, "/api/media/:kind/trending", trending_media},
                    {V::get, "/api/media/:kind/search", search_media},
                    {V::get, "/api/media/files/:kind/:file", media_file},
                });
}

}  // namespace velmor::api
