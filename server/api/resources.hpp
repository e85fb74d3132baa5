// The messenger's resources: profile, contacts, groups, bots, conversations and messages, calls, files, voice
// clips, media search, news and the AI assistant. Shared helpers of those route modules live here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/outbound.hpp"
#include "app.hpp"
#include "util/job_queue.hpp"

namespace velmor::api {

using nlohmann::json;

// Settings of the resource modules, read from the environment at start (see the server README).
struct ResourceSettings {
  json ice_servers = json::array();        // VELMOR_ICE_SERVERS: JSON array handed to the peers unchanged
  std::int64_t call_ring_timeout = 45;     // VELMOR_CALL_RING_TIMEOUT: seconds before a ringing call is missed
  std::int64_t file_offer_ttl = 24 * 3600;  // VELMOR_FILE_OFFER_TTL: seconds before a pending offer expires
  std::string ai_base_url;                 // VELMOR_AI_BASE_URL: OpenAI-compatible base, e.g. http://127.0.0.1:9000/v1
  std::string ai_api_key;                  // VELMOR_AI_API_KEY (never logged)
  std::string news_feed_url;               // VELMOR_NEWS_FEED_URL: RSS or Atom feed over http://
  std::int64_t news_cache_seconds = 900;   // VELMOR_NEWS_CACHE_SECONDS
  std::filesystem::path data_root;         // VELMOR_SERVER_DATA: the shipped media catalogue and news feed

  static ResourceSettings from_environment();
};

// Row changes collected inside a transaction and published once it committed.
struct Changes {
  std::vector<std::tuple<std::string, std::string, json, json>> items;
  void insert(const std::string& table, const json& row) { items.emplace_back(table, "INSERT", row, json()); }
  void update(const std::string& table, const json& row, const json& old) { items.emplace_back(table, "UPDATE", row, old); }
  void remove(const std::string& table, const json& old) { items.emplace_back(table, "DELETE", json(), old); }
  void publish(App& app) {
    std::vector<realtime::RowChange> batch;
    batch.reserve(items.size());
    for (auto& [t, k, r, o] : items) batch.push_back({std::move(t), std::move(k), std::move(r), std::move(o), {}});
    items.clear();
    if (!batch.empty()) app.publish_changes(batch);
  }
};

// Long requests running at once before new ones are refused (AI replies) or get the bot's busy answer.
inline constexpr std::size_t kMaxLongRequests = 32;

struct Resources {
  Resources(App& a, ResourceSettings s);
  ~Resources() {
    stopping = true;
    outbound_cancel.cancel();
  }
  App& app;
  ResourceSettings settings;
  std::filesystem::path uploads_dir;
  std::atomic<bool> stopping{false};
  CancelToken outbound_cancel;  // ends provider and feed requests at shutdown
  // Long requests (AI reply streams, bot answers), each on a thread of its own while it runs. Their callers
  // refuse more than kMaxLongRequests at once, so the thread cap here only backs that up; what is still
  // running or queued is finished when the resources go away.
  util::JobQueue tasks{{.name = "Background request", .threads = 2 * kMaxLongRequests}};
  // True for an address the media search hands out (the server's own media files); set by the media module.
  std::function<bool(const std::string&)> is_media_address = [](const std::string&) { return false; };
  // The periodic sweep (call ringing timeouts, expired file offers) on a thread of its own. Last member:
  // stopped first.
  std::unique_ptr<util::JobQueue> sweeper;
};
using ResourcesPtr = std::shared_ptr<Resources>;

// Mounts every resource route; called once at start.
void register_resource_routes(App& app);

void register_profile_routes(const ResourcesPtr& r);
void register_contact_routes(const ResourcesPtr& r);
void register_group_routes(const ResourcesPtr& r);
void register_bot_routes(const ResourcesPtr& r);
void register_conversation_routes(const ResourcesPtr& r);
void register_call_routes(const ResourcesPtr& r);
void register_file_routes(const ResourcesPtr& r);
void register_media_routes(const ResourcesPtr& r);
void register_news_routes(const ResourcesPtr& r);
void register_ai_routes(const ResourcesPtr& r);

// A call event for the "call-events:<user id>" channels of `users`.
struct CallEvent {
  std::vector<std::string> users;
  std::string name;
  json payload;
};
// Ends the ringing or active calls between two users as "failed" (after a block); the events go out with
// send_call_events once the transaction committed.
std::vector<CallEvent> fail_calls_between(db::Connection& c, Changes& ch, const std::string& a, const std::string& b);
void send_call_events(App& app, const std::vector<CallEvent>& events);

// Periodic work of the modules (run by the sweeper).
void sweep_calls(Resources& r);
void sweep_files(Resources& r);
void fail_interrupted_calls(Resources& r);
// Ends the ringing or active calls of a user who has no realtime connection left as "failed".
void fail_calls_of_disconnected(Resources& r, const std::string& user_id);
// Creates the AI bot users when they are missing.
void seed_bots(Resources& r);
// The bot's short answer while too many replies are being produced.
void bot_busy_reply(Resources& r, const std::string& conversation_id, const std::string& bot_id);
// Answers a message sent to a bot (run on a request thread).
void answer_bot_message(Resources& r, const std::string& conversation_id, const std::string& bot_id,
                        const std::string& user_id);

// The AI provider: an OpenAI-compatible chat-completions endpoint when configured, else the built-in offline
// responder. `history` is a list of {role, content}. Returns the reply cut into chunks for streaming; on a
// provider failure returns nothing and sets `error`.
std::vector<std::string> ai_reply(Resources& r, const std::string& model, const json& history, std::string& error);
// The same, handing each piece of the reply to `on_chunk` as it arrives (false stops); `pace` spaces the
// offline responder's pieces a little, as a model would. Returns false with `error` set on a failure.
bool ai_stream(Resources& r, const std::string& model, const json& history,
               const std::function<bool(const std::string&)>& on_chunk, std::string& error, bool pace);

// What the user is told when the provider fails (its own text goes to the log only).
inline constexpr const char* kAiFailed = "Failed to send message";
// `text` with every occurrence of `secret` (when not empty) replaced by "***".
std::string mask_secret(std::string text, const std::string& secret);

// The items of an RSS 2.0 or Atom document as news articles {title, url, description, urlToImage?}.
json parse_feed(const std::string& xml, std::size_t max_items);

// ---- helpers ----
std::int64_t utf8_length(std::string_view s);
std::string trimmed(std::string_view s);
// True when the text holds a control character (U+0000-U+001F, U+007F-U+009F), which no name or one-line
// field may hold: SQLite's length() stops at a NUL, and the rest would be stored unseen.
bool has_control_chars(std::string_view s);
// Throws ApiError 400 "<what> must not contain control characters" when it holds one.
void refuse_control_chars(std::string_view s, const std::string& what);
// A JSON whole number that fits a signed 64-bit integer (an unsigned one above INT64_MAX does not).
std::optional<std::int64_t> int64_of(const json& v);
// The longest prefix of at most `max_bytes` bytes that does not cut a UTF-8 character.
std::string utf8_prefix(std::string_view s, std::size_t max_bytes);
// The title of a new AI conversation from its first message: on one line, at most 50 characters (cut back
// to a space where there is one, then "..."), never inside a UTF-8 character.
std::string ai_title_from(const std::string& content);
// The server's public origin (--public-url, else the address it listens on), from which every address the
// pages load is built; never a request's Host header, which the sender chooses.
std::string public_base(const App& app);
// For an address of this server's own route `route` ("/api/uploads/"): what follows the route (an id, a
// name), else nothing. Only this server's public origin counts, never another host or a path alone, so that
// an address a user hands to others (a wink, a display picture) cannot make their program load a page of
// the sender's choosing (a tracker, or a device in the receiver's own network).
std::optional<std::string> own_address_rest(const App& app, const std::string& url, std::string_view route);

std::optional<json> fetch(db::Connection& c, const std::string& table, const std::string& id);
json user_by_id(db::Connection& c, const std::string& id);  // CurrentUser form, null when missing
// The same as `viewer` sees it: "offline" while the user blocks the viewer (whatever its status).
json user_seen_by(db::Connection& c, const std::string& id, const std::string& viewer);
bool blocks(db::Connection& c, const std::string& user, const std::string& other);
json message_json(db::Connection& c, const json& row);       // camelCase Message with its sender
// The same from a messages row and its sender in the CurrentUser form (null when the sender is gone).
json message_json(const json& row, json sender);
bool is_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id);
// Throws 404 for an unknown conversation and 403 for one the user is not part of.
void require_participant(db::Connection& c, const std::string& conversation_id, const std::string& user_id);
std::vector<std::string> other_participants(db::Connection& c, const std::string& conversation_id,
                                            const std::string& user_id);
inline constexpr const char* kNotContacts = "You can only reach users who accepted you as a contact";
// Throws 403 unless every other party of the conversation is a bot or the user's contact: "This
// conversation is blocked" while either blocks the other, kNotContacts without an accepted relation.
// Returns the other parties that are bots.
std::vector<std::string> require_contacts(db::Connection& c, const std::string& conversation_id, const std::string& user_id);
// require_participant and require_contacts together (the same errors, in that order), in one query when
// the user may write.
std::vector<std::string> require_sender(db::Connection& c, const std::string& conversation_id,
                                        const std::string& user_id);
bool is_bot(db::Connection& c, const std::string& user_id);
// Inserts a message and records the INSERT; returns the stored row.
json insert_message(db::Connection& c, Changes& ch, const std::string& conversation_id, const std::string& sender_id,
                    const std::string& content, const std::string& type, const json& metadata);
// Replaces a message's metadata and records the UPDATE.
void update_message_metadata(db::Connection& c, Changes& ch, const std::string& message_id, const json& metadata);

// ---- multipart/form-data ----
struct FormPart {
  std::string name;
  std::string filename;  // empty for plain fields
  std::string content_type;
  std::string_view data;  // points into the request body
};
// Parses the body of a multipart request; throws ApiError 400 on a malformed form.
std::vector<FormPart> parse_multipart(const http::Request& req);
const FormPart* find_part(const std::vector<FormPart>& parts, const std::string& name);

// A part of a multipart body kept in a file (routes with `body_to_file`): where its bytes are in the file,
// and the bytes themselves when they are few (form fields).
struct FilePart {
  static constexpr std::uint64_t kMaxValue = 64 * 1024;
  std::string name;
  std::string filename;  // empty for plain fields
  std::string content_type;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string value;  // the bytes when size <= kMaxValue, else empty
  // The field's text; throws ApiError 400 "<name> is too long" for a part larger than kMaxValue.
  std::string text() const;
};
struct FileForm {
  std::filesystem::path body_file;
  std::vector<FilePart> parts;
  const FilePart* find(const std::string& name) const;
  std::string head(const FilePart& part, std::size_t n) const;  // the part's first n bytes (fewer if shorter)
};
// Scans the request's body file with a bounded buffer; the same errors as parse_multipart.
FileForm parse_multipart_file(const http::Request& req);

// Refuses (507 "Storage quota exceeded: ...") an upload of `bytes` that would take the user past the bytes
// the server keeps for one user (--storage-quota: display pictures, voice clips, transferred files). Called
// before the upload is copied, and again in the transaction that records it, where the sum is exact (writes
// take turns).
void require_storage(const Resources& r, db::Connection& c, const std::string& user_id, std::uint64_t bytes);
// Writes bytes to a new file under the uploads directory (temporary name, then renamed); returns its path.
std::filesystem::path store_upload(Resources& r, const std::string& id, std::string_view bytes);
// Copies a part of a body file to a new file under the uploads directory (as above); returns its path.
std::filesystem::path store_upload(Resources& r, const std::string& id, const FileForm& form, const FilePart& part);
// A reply with a file's bytes, sent from disk.
http::Response file_response(const std::filesystem::path& path, const std::string& content_type,
                             const std::string& disposition = {});
// Header value for Content-Disposition with a safe ASCII fallback and the UTF-8 name.
std::string attachment_disposition(const std::string& filename);

}  // namespace velmor::api
