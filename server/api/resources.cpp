#include "api/resources.hpp"

#include <limits>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "db/catalog.hpp"
#include "util/text.hpp"

#ifndef VELMOR_SERVER_DATA_DIR
#define VELMOR_SERVER_DATA_DIR "data"
#endif

namespace velmor::api {

using http::ApiError;

namespace {
std::int64_t env_int(const char* name, std::int64_t fallback, std::int64_t lo, std::int64_t hi) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  try {
    std::size_t n = 0;
    long long x = std::stoll(v, &n);
    if (n == std::string(v).size() && x >= lo && x <= hi) return x;
  } catch (...) {
  }
  std::cerr << "Ignoring invalid " << name << std::endl;
  return fallback;
}
std::string env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

ResourceSettings ResourceSettings::from_environment() {
  ResourceSettings s;
  if (auto ice = env_text("VELMOR_ICE_SERVERS"); !ice.empty()) {
    auto parsed = json::parse(ice, nullptr, false);
    if (parsed.is_array())
      s.ice_servers = parsed;
    else
      std::cerr << "Ignoring VELMOR_ICE_SERVERS: not a JSON array" << std::endl;
  }
  s.call_ring_timeout = env_int("VELMOR_CALL_RING_TIMEOUT", 45, 1, 3600);
  s.file_offer_ttl = env_int("VELMOR_FILE_OFFER_TTL", 24 * 3600, 1, 365LL * 24 * 3600);
  s.ai_base_url = env_text("VELMOR_AI_BASE_URL");
  s.ai_api_key = env_text("VELMOR_AI_API_KEY");
  s.news_feed_url = env_text("VELMOR_NEWS_FEED_URL");
  s.news_cache_seconds = env_int("VELMOR_NEWS_CACHE_SECONDS", 900, 0, 7 * 24 * 3600);
  auto root = env_text("VELMOR_SERVER_DATA");
  s.data_root = root.empty() ? std::filesystem::path(VELMOR_SERVER_DATA_DIR) : std::filesystem::path(root);
  return s;
}

Worker::Worker(std::function<void()> sweep) : sweep_(std::move(sweep)), thread_([this] { run(); }) {}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void Worker::run() {
  auto next_sweep = std::chrono::steady_clock::now();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_until(lock, next_sweep, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) {
      try {
        job();
      } catch (const std::exception& e) {
        std::cerr << "Background task failed: " << e.what() << std::endl;
      }
    }
    if (std::chrono::steady_clock::now() >= next_sweep) {
      next_sweep = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      try {
        if (sweep_) sweep_();
      } catch (const std::exception& e) {
        std::cerr << "Background sweep failed: " << e.what() << std::endl;
      }
    }
  }
}

TaskThreads::~TaskThreads() {
  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items.swap(items_);
  }
  for (auto& i : items)
    if (i.thread.joinable()) i.thread.join();
}

std::size_t TaskThreads::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const auto& i : items_)
    if (!i.done->load()) ++n;
  return n;
}

void TaskThreads::spawn(std::function<void()> fn) {
  std::vector<Item> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = items_.begin(); it != items_.end();) {
      if (it->done->load()) {
        finished.push_back(std::move(*it));
        it = items_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    items_.push_back({std::thread([fn = std::move(fn), done] {
                        try {
                          fn();
                        } catch (const std::exception& e) {
                          std::cerr << "Background request failed: " << e.what() << std::endl;
                        }
                        done->store(true);
                      }),
                      done});
  }
  for (auto& i : finished) i.thread.join();
}

Resources::Resources(App& a, ResourceSettings s) : app(a), settings(std::move(s)) {
  uploads_dir = app.config.data_dir / "uploads";
  std::filesystem::create_directories(uploads_dir);
  owner_only(uploads_dir, true);
  // Partial files of uploads that a stop interrupted.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(uploads_dir, ec))
    if (entry.path().extension() == ".part") std::filesystem::remove(entry.path(), ec);
}

void register_resource_routes(App& app) {
  auto r = std::make_shared<Resources>(app, ResourceSettings::from_environment());
  seed_bots(*r);
  fail_interrupted_calls(*r);
  {
    // A party whose program went away (crashed or killed) can no longer take part in its call.
    std::weak_ptr<Resources> weak = r;
    app.on_last_connection([weak](const std::string& user_id) {
      if (auto resources = weak.lock()) fail_calls_of_disconnected(*resources, user_id);
    });
  }
  register_profile_routes(r);
  register_contact_routes(r);
  register_group_routes(r);
  register_bot_routes(r);
  register_conversation_routes(r);
  register_call_routes(r);
  register_file_routes(r);
  register_media_routes(r);
  register_news_routes(r);
  register_ai_routes(r);
  // The routes hold the shared state; the worker only a plain pointer, and the state (with the worker) goes
  // away with the router, before the database and the hub.
  Resources* raw = r.get();
  r->worker = std::make_unique<Worker>([raw] {
    sweep_calls(*raw);
    sweep_files(*raw);
  });
}

// ---------------------------------------------------------------------------------------------------------

std::int64_t utf8_length(std::string_view s) {
  std::int64_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string trimmed(std::string_view s) { return std::string(util::trim(s)); }

bool has_control_chars(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080-U+009F: 0xC2 then 0x80-0x9F.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

void refuse_control_chars(std::string_view s, const std::string& what) {
  if (has_control_chars(s)) throw ApiError(400, what + " must not contain control characters");
}

std::optional<std::int64_t> int64_of(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::string utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::size_t n = max_bytes;
  // Back up over continuation bytes to the start of the character that would be cut.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

std::string ai_title_from(const std::string& content) {
  std::string t = trimmed(content);
  for (auto& ch : t)
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  if (utf8_length(t) <= 50) return t;
  // First 50 characters, cut back to the last space when there is one.
  std::size_t bytes = 0;
  std::int64_t chars = 0;
  while (bytes < t.size() && chars < 50) {
    ++bytes;
    while (bytes < t.size() && (static_cast<unsigned char>(t[bytes]) & 0xC0) == 0x80) ++bytes;
    ++chars;
  }
  std::string cut = t.substr(0, bytes);
  auto sp = cut.rfind(' ');
  if (sp != std::string::npos && sp > 20) cut = cut.substr(0, sp);
  return cut + "...";
}

std::string mask_secret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t pos = 0; (pos = text.find(secret, pos)) != std::string::npos; pos += 3) text.replace(pos, secret.size(), "***");
  return text;
}

std::string public_base(const App& app) {
  // Only before start-up completes (unit tests of the modules) is the address not set yet.
  if (!app.config.public_url.empty()) return app.config.public_url;
  return listening_url(app.config.host, app.config.api_port);
}

std::optional<json> fetch(db::Connection& c, const std::string& table, const std::string& id) {
  return db::Database::fetch_row(c, table, id);
}

json user_by_id(db::Connection& c, const std::string& id) {
  auto row = fetch(c, "users", id);
  return row ? user_json(*row) : json();
}

bool blocks(db::Connection& c, const std::string& user, const std::string& other) {
  return c.query_one("SELECT 1 AS x FROM contacts WHERE user_id = ? AND contact_user_id = ? AND status = 'blocked'",
                     {user, other})
      .has_value();
}

json user_seen_by(db::Connection& c, const std::string& id, const std::string& viewer) {
  json u = user_by_id(c, id);
  if (u.is_object() && id != viewer && blocks(c, id, viewer)) u["presenceStatus"] = "offline";
  return u;
}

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

json message_json(db::Connection& c, const json& row) { return message_json(row, user_by_id(c, row.value("sender_id", ""))); }

bool is_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id) {
  return c.query_one("SELECT 1 AS x FROM conversation_participants WHERE conversation_id = ? AND user_id = ?",
                     {conversation_id, user_id})
      .has_value();
}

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
    out.push_back({std::move(id), r["bot"].get<std::int64_t>() != 0, r["blocked"].get<std::int64_t>() != 0,
                   r["accepted"].get<std::int64_t>() == 2});
  }
  return out;
}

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

std::vector<std::string> require_contacts(db::Connection& c, const std::string& conversation_id,
                                          const std::string& user_id) {
  bool member = false;
  return check_parties(parties_of(c, conversation_id, user_id, member));
}

std::vector<std::string> require_sender(db::Connection& c, const std::string& conversation_id,
                                        const std::string& user_id) {
  bool member = false;
  auto parties = parties_of(c, conversation_id, user_id, member);
  if (!member) {
    require_participant(c, conversation_id, user_id);  // tells an unknown conversation from another's
    throw ApiError(403, "You are not a participant of this conversation");
  }
  return check_parties(parties);
}

bool is_bot(db::Connection& c, const std::string& user_id) {
  auto row = c.query_one("SELECT is_ai_bot FROM users WHERE id = ?", {user_id});
  return row && (*row)["is_ai_bot"].get<long long>() != 0;
}

json insert_message(db::Connection& c, Changes& ch, const std::string& conversation_id, const std::string& sender_id,
                    const std::string& content, const std::string& type, const json& metadata) {
  std::string id = util::new_uuid();
  std::string now = util::now_iso();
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

void update_message_metadata(db::Connection& c, Changes& ch, const std::string& message_id, const json& metadata) {
  auto before = fetch(c, "messages", message_id);
  if (!before) return;
  c.execute("UPDATE messages SET metadata = ? WHERE id = ?", {metadata.dump(), message_id});
  ch.update("messages", *fetch(c, "messages", message_id), *before);
}

// ---- multipart ----

namespace {
std::string header_param(std::string_view header, std::string_view key) {
  // Finds key="value" or key=value in a header value (case-insensitive key).
  std::string lower = util::to_lower(header);
  std::string k = util::to_lower(key) + "=";
  std::size_t pos = 0;
  while ((pos = lower.find(k, pos)) != std::string::npos) {
    bool start = pos == 0 || lower[pos - 1] == ';' || lower[pos - 1] == ' ' || lower[pos - 1] == '\t';
    if (!start) {
      pos += k.size();
      continue;
    }
    std::size_t v = pos + k.size();
    if (v < header.size() && header[v] == '"') {
      std::string out;
      for (std::size_t i = v + 1; i < header.size(); ++i) {
        if (header[i] == '\\' && i + 1 < header.size()) {
          out.push_back(header[++i]);
        } else if (header[i] == '"') {
          return out;
        } else {
          out.push_back(header[i]);
        }
      }
      return out;
    }
    auto end = header.find(';', v);
    return std::string(util::trim(header.substr(v, end == std::string_view::npos ? std::string_view::npos : end - v)));
  }
  return {};
}
}  // namespace

namespace {
// The boundary of a multipart request; throws ApiError 400 for another kind of body.
std::string multipart_boundary(const http::Request& req) {
  std::string ctype = req.header("content-type");
  if (util::to_lower(ctype).rfind("multipart/form-data", 0) != 0)
    throw ApiError(400, "Request must be a multipart form (multipart/form-data)");
  std::string boundary = header_param(ctype, "boundary");
  if (boundary.empty() || boundary.size() > 200) throw ApiError(400, "Multipart form has no valid boundary");
  return boundary;
}

// Name, file name and type of a part from its head lines.
template <class Part>
void read_part_head(std::string_view head, Part& part) {
  std::size_t line_start = 0;
  while (line_start <= head.size()) {
    auto le = head.find("\r\n", line_start);
    std::string_view line = head.substr(line_start, le == std::string_view::npos ? std::string_view::npos : le - line_start);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name = util::to_lower(util::trim(line.substr(0, colon)));
      std::string_view value = util::trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        part.name = header_param(value, "name");
        part.filename = header_param(value, "filename");
      } else if (name == "content-type") {
        part.content_type = util::to_lower(value);
      }
    }
    if (le == std::string_view::npos) break;
    line_start = le + 2;
  }
}

// Reads a body file piece by piece: searches for a byte pattern and copies ranges, with one bounded buffer.
class BodyReader {
 public:
  static constexpr std::uint64_t npos = ~std::uint64_t{0};
  explicit BodyReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot open the request body file");
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
    buf_.resize(256 * 1024);
  }
  std::uint64_t size() const { return size_; }

  // The first position at or after `from` where `pattern` starts, looking no further than `limit` bytes.
  std::uint64_t find(std::string_view pattern, std::uint64_t from, std::uint64_t limit = npos) {
    std::uint64_t end = limit == npos || from + limit > size_ ? size_ : from + limit;
    std::uint64_t pos = from;
    while (pos < end && end - pos >= pattern.size()) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), end - pos));
      std::string_view piece = read_at(pos, n);
      auto hit = piece.find(pattern);
      if (hit != std::string_view::npos) return pos + hit;
      if (pos + n >= end) break;
      pos += n - (pattern.size() - 1);
    }
    return npos;
  }
  std::string read(std::uint64_t offset, std::size_t n) {
    if (offset >= size_) return {};
    return std::string(read_at(offset, static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset))));
  }
  void copy_to(std::ostream& out, std::uint64_t offset, std::uint64_t n) {
    while (n > 0 && out) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), n));
      std::string_view piece = read_at(offset, k);
      if (piece.size() != k) throw std::runtime_error("the request body file is shorter than expected");
      out.write(piece.data(), static_cast<std::streamsize>(k));
      offset += k;
      n -= k;
    }
  }

 private:
  std::string_view read_at(std::uint64_t offset, std::size_t n) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(buf_.data(), static_cast<std::streamsize>(std::min(n, buf_.size())));
    return std::string_view(buf_.data(), static_cast<std::size_t>(in_.gcount()));
  }
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::string buf_;
};
}  // namespace

std::vector<FormPart> parse_multipart(const http::Request& req) {
  std::string boundary = multipart_boundary(req);
  std::string_view body = req.raw.body();
  std::string delim = "--" + boundary;
  std::vector<FormPart> parts;
  auto pos = body.find(delim);
  if (pos == std::string_view::npos) throw ApiError(400, "Malformed multipart form");
  pos += delim.size();
  for (;;) {
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") throw ApiError(400, "Malformed multipart form");
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos) throw ApiError(400, "Malformed multipart form");
    FormPart part;
    read_part_head(body.substr(pos, head_end - pos), part);
    std::size_t data_start = head_end + 4;
    auto next = body.find("\r\n" + delim, data_start);
    if (next == std::string_view::npos) throw ApiError(400, "Malformed multipart form");
    part.data = body.substr(data_start, next - data_start);
    if (part.name.empty()) throw ApiError(400, "Malformed multipart form: a part has no name");
    parts.push_back(part);
    pos = next + 2 + delim.size();
    if (parts.size() > 50) throw ApiError(400, "Too many parts in multipart form");
  }
  return parts;
}

FileForm parse_multipart_file(const http::Request& req) {
  std::string boundary = multipart_boundary(req);
  FileForm form;
  form.body_file = req.body_file;
  BodyReader body(req.body_file);
  std::string delim = "--" + boundary;
  constexpr std::uint64_t npos = BodyReader::npos;
  constexpr std::uint64_t kMaxPartHead = 16 * 1024;
  auto pos = body.find(delim, 0);
  if (pos == npos) throw ApiError(400, "Malformed multipart form");
  pos += delim.size();
  for (;;) {
    std::string two = body.read(pos, 2);
    if (two == "--") break;  // closing delimiter
    if (two != "\r\n") throw ApiError(400, "Malformed multipart form");
    pos += 2;
    auto head_end = body.find("\r\n\r\n", pos, kMaxPartHead + 4);
    if (head_end == npos) throw ApiError(400, "Malformed multipart form");
    FilePart part;
    read_part_head(body.read(pos, static_cast<std::size_t>(head_end - pos)), part);
    std::uint64_t data_start = head_end + 4;
    auto next = body.find("\r\n" + delim, data_start);
    if (next == npos) throw ApiError(400, "Malformed multipart form");
    part.offset = data_start;
    part.size = next - data_start;
    if (part.size <= FilePart::kMaxValue) part.value = body.read(part.offset, static_cast<std::size_t>(part.size));
    if (part.name.empty()) throw ApiError(400, "Malformed multipart form: a part has no name");
    form.parts.push_back(std::move(part));
    pos = next + 2 + delim.size();
    if (form.parts.size() > 50) throw ApiError(400, "Too many parts in multipart form");
  }
  return form;
}

const FilePart* FileForm::find(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::string FileForm::head(const FilePart& part, std::size_t n) const {
  BodyReader body(body_file);
  return body.read(part.offset, static_cast<std::size_t>(std::min<std::uint64_t>(n, part.size)));
}

std::string FilePart::text() const {
  if (size > kMaxValue) throw ApiError(400, name + " is too long");
  return value;
}

const FormPart* find_part(const std::vector<FormPart>& parts, const std::string& name) {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::filesystem::path store_upload(Resources& r, const std::string& id, std::string_view bytes) {
  auto final_path = r.uploads_dir / id;
  auto tmp = r.uploads_dir / (id + ".part");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create upload file");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(tmp);
      throw std::system_error(errno, std::generic_category(), "cannot write upload file");
    }
  }
  std::filesystem::rename(tmp, final_path);
  return final_path;
}

std::filesystem::path store_upload(Resources& r, const std::string& id, const FileForm& form, const FilePart& part) {
  auto final_path = r.uploads_dir / id;
  auto tmp = r.uploads_dir / (id + ".part");
  try {
    BodyReader body(form.body_file);
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot create upload file");
    body.copy_to(out, part.offset, part.size);
    out.flush();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write upload file");
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "cannot write upload file");
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw;
  }
  std::filesystem::rename(tmp, final_path);
  return final_path;
}

http::Response file_response(const std::filesystem::path& path, const std::string& content_type,
                             const std::string& disposition) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ApiError(404, "File not found");
  http::Response res;
  res.status = 200;
  res.content_type = content_type;
  res.file = path;  // sent from disk by the session
  res.headers.emplace_back("X-Content-Type-Options", "nosniff");
  res.headers.emplace_back("Cache-Control", "private, max-age=86400");
  if (!disposition.empty()) res.headers.emplace_back("Content-Disposition", disposition);
  return res;
}

std::string attachment_disposition(const std::string& filename) {
  std::string ascii, encoded;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_';
    ascii.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
    if (plain) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace velmor::api
