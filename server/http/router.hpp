// Routes of both origins. Resource modules register handlers with a method and a path pattern whose
// ":name" segments become parameters; literal segments win over parameters ("/api/contact-groups/reorder"
// before "/api/contact-groups/:groupId"). Handlers return a Response or throw ApiError; every other exception
// becomes a 500 without details.
#pragma once

#include <boost/beast/http.hpp>
#include <filesystem>
#include <functional>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmor::http {

namespace bhttp = boost::beast::http;
using json = nlohmann::json;
using RawRequest = bhttp::request<bhttp::string_body>;

// Which listener may serve a route: the API origin ("/api/*") or the hosted origin ("/auth/v1/*", "/realtime/v1/*").
enum class Origin { Api = 1, Hosted = 2 };

// How errors of a route are written: the API envelope {success:false, error} or the hosted project's
// {error, error_code, msg} form that supabase-js reads.
enum class ErrorStyle { Envelope, Hosted };

class ApiError : public std::runtime_error {
 public:
  ApiError(unsigned status, std::string message, std::string code = {})
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}
  unsigned status() const { return status_; }
  const std::string& code() const { return code_; }
  // Seconds for the reply's Retry-After header (0: none), for 429 and 503.
  int retry_after() const { return retry_after_; }
  ApiError& with_retry_after(int seconds) {
    retry_after_ = seconds;
    return *this;
  }

 private:
  unsigned status_;
  std::string code_;
  int retry_after_ = 0;
};

// The answer to a client over a limit: 429 "<what>, try again in N seconds" with Retry-After N.
ApiError too_many(const std::string& what, int seconds);

// A reply whose body is written piece by piece (chunked transfer encoding), e.g. "data: " event blocks.
// Both calls are thread-safe and never block; the producer may run on any thread.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual void write(std::string chunk) = 0;  // dropped after finish() or once the client has gone
  virtual void finish() = 0;                  // ends the body
  virtual bool closed() const = 0;            // the client went away; stop producing
};
// Called once the reply's head has been written. Must not block the I/O thread: hand long work to a
// thread of its own (or to asynchronous operations) that calls write() and finally finish().
using StreamProducer = std::function<void(std::shared_ptr<StreamWriter>)>;

struct Response;
// Hands a reply produced later to the connection; may be called from any thread, once.
using Completion = std::function<void(Response&&)>;

struct Response {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  StreamProducer stream;  // when set, `body` is ignored and the producer writes the body
  // When set, `body` is ignored and the file's bytes are sent from disk (Content-Length known). A file that
  // can no longer be opened gives 404 "File not found".
  std::optional<std::filesystem::path> file;
  // When set, everything else is ignored: the session calls it (on the I/O thread) with a completion that
  // sends the real reply. For slow work on threads of its own (password hashing), never on the I/O thread.
  std::function<void(Completion)> deferred;
};

// {"success": true, "data": data}
Response ok(json data, unsigned status = 200);
// {"success": false, "error": message}
Response fail(unsigned status, const std::string& message);
Response json_response(unsigned status, const json& body);
Response empty_response(unsigned status);

struct Request {
  Request(const RawRequest& r, std::string p, std::map<std::string, std::string> q)
      : raw(r), path(std::move(p)), query(std::move(q)) {}
  const RawRequest& raw;
  std::string path;                          // without the query string
  std::map<std::string, std::string> query;  // percent-decoded
  std::map<std::string, std::string> params;  // from ":name" segments, percent-decoded
  std::string remote;
  // For routes with `body_to_file`: the temporary file that holds the request body (`raw.body()` stays
  // empty). The file is removed once the handler has returned; move it elsewhere to keep its bytes.
  std::filesystem::path body_file;

  std::string header(std::string_view name) const;
  // The token of "Authorization: Bearer <token>", or empty.
  std::string bearer_token() const;
  // The body parsed as a JSON object; throws ApiError 400 otherwise.
  const json& json_object();

 private:
  std::optional<json> parsed_;
};

// Field readers for JSON bodies; each throws ApiError 400 with a sentence naming the field.
std::string require_string(const json& body, const std::string& key, std::size_t max_len = 10000);
std::optional<std::string> optional_string(const json& body, const std::string& key, std::size_t max_len = 10000);

using Handler = std::function<Response(Request&)>;

struct RouteOptions {
  std::size_t max_body = 1 << 20;  // bytes; larger bodies get 413
  ErrorStyle errors = ErrorStyle::Envelope;
  // The body is written to a temporary file under "<data-dir>/tmp" as it arrives instead of being held in
  // memory; the handler reads it through Request::body_file.
  bool body_to_file = false;
};

struct Route {
  bhttp::verb method;
  std::string pattern;
  std::vector<std::string> segments;
  Origin origin;
  Handler handler;
  RouteOptions options;
};

class Router {
 public:
  void add(bhttp::verb method, const std::string& pattern, Handler h, RouteOptions o = {});
  void get(const std::string& p, Handler h, RouteOptions o = {}) { add(bhttp::verb::get, p, std::move(h), o); }
  void post(const std::string& p, Handler h, RouteOptions o = {}) { add(bhttp::verb::post, p, std::move(h), o); }
  void put(const std::string& p, Handler h, RouteOptions o = {}) { add(bhttp::verb::put, p, std::move(h), o); }

  struct Match {
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
    bool other_method = false;  // the path exists with another method
  };
  Match match(bhttp::verb method, const std::string& path, int origins) const;

  // The body limit and error style that apply to a path before its body is read.
  RouteOptions options_for(bhttp::verb method, const std::string& path, int origins) const;

  // Runs the handler of the matching route; unknown paths give 404, known paths with another method 405.
  Response dispatch(Request& req, int origins) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

// The text of 503 replies to clients that arrive while the server holds its connection limit, and the
// seconds their Retry-After asks them to wait.
inline constexpr const char* kServerBusy = "Server is busy, try again later";
inline constexpr int kBusyRetrySeconds = 5;
// The text of 507 replies when a write finds the disk full.
inline constexpr const char* kDiskFull = "Not enough disk space";
// True for the failures of a full disk (SQLite, file system, system calls, or an ApiError 507).
bool is_disk_full(const std::exception& e);
// Logs the first full-disk failure of the process; later ones are only answered.
void report_disk_full();

Response error_response(ErrorStyle style, unsigned status, const std::string& message, const std::string& code = {});
// The reply to a failed request, as the router gives it: an ApiError's own status and text, 507 for a full
// disk, else 500 without details (the failure is logged under `context`).
Response error_reply(ErrorStyle style, const std::exception_ptr& failure, const std::string& context);
ErrorStyle style_for_path(const std::string& path);
std::string percent_decode(std::string_view s);
std::map<std::string, std::string> parse_query(std::string_view q);

}  // namespace velmor::http
