/*
 * Builds JSON replies in two error styles, decodes query strings and matches request paths against
 * registered patterns segment by segment, then runs the chosen handler and turns anything it
 * throws into a reply. Router::add splits each pattern once and fixes its origin. match scores
 * every route the listener's origin mask allows, and both options_for and dispatch rely on that
 * result. Request reads headers and the bearer token and parses its body on first use. A full disk
 * becomes 507 and is logged once per process.
 */
#include "http/router.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "db/database.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace velmor::http {

Response json_response(unsigned status, const json& body) {
  Response r;
  r.status = status;
  // An indent of -1 gives compact output, and the replace handler puts a substitute for invalid
  // UTF-8 instead of throwing, so echoing bad client bytes cannot make building the reply fail.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

Response ok(json data, unsigned status) { return json_response(status, {{"success", true}, {"data", std::move(data)}}); }

Response fail(unsigned status, const std::string& message) {
  return json_response(status, {{"success", false}, {"error", message}});
}

Response empty_response(unsigned status) {
  Response r;
  r.status = status;
  // An empty content type marks a reply without a typed body.
  r.content_type.clear();
  return r;
}

Response error_response(ErrorStyle style, unsigned status, const std::string& message, const std::string& code) {
  if (style == ErrorStyle::Envelope) return fail(status, message);
  // The hosted form repeats the message under three keys and falls back to "request_failed" when
  // no code is given.
  json body = {{"error", code.empty() ? "request_failed" : code}, {"msg", message}, {"message", message},
               {"error_description", message}};
  if (!code.empty()) body["error_code"] = code;
  return json_response(status, body);
}

ErrorStyle style_for_path(const std::string& path) {
  // rfind at position 0 is a prefix test: "/api/users" and "/api" give Envelope, while "/apis"
  // gives Hosted.
  return path.rfind("/api/", 0) == 0 || path == "/api" ? ErrorStyle::Envelope : ErrorStyle::Hosted;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' is decoded only when two hex digits follow it; otherwise it is copied as is. For
    // example, "a%41+b" becomes "aA b", and "%4" or "%zz" stays literal.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(std::string_view q) {
  std::map<std::string, std::string> out;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto part = q.substr(0, amp);
    // Empty parts from "&&" or a trailing '&' are skipped, and a part without '=' gets an empty
    // value.
    if (!part.empty()) {
      auto eq = part.find('=');
      std::string key = percent_decode(part.substr(0, eq));
      std::string val = eq == std::string_view::npos ? "" : percent_decode(part.substr(eq + 1));
      // emplace keeps the first value of a repeated key: "a=1&a=2" yields a=1.
      out.emplace(std::move(key), std::move(val));
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

std::string Request::header(std::string_view name) const {
  auto it = raw.find(name);
  return it == raw.end() ? std::string() : std::string(it->value());
}

std::string Request::bearer_token() const {
  std::string h = header("authorization");
  // Needs at least one character after the scheme, which matches in any case; the token is
  // trimmed, so "bearer  abc " gives "abc".
  if (h.size() > 7 && util::to_lower(h.substr(0, 7)) == "bearer ") return std::string(util::trim(h.substr(7)));
  return {};
}

const json& Request::json_object() {
  // The parsed object is cached, so later calls return the same reference; a failure caches
  // nothing and throws again on the next call.
  if (!parsed_) {
    if (util::trim(raw.body()).empty()) throw ApiError(400, "Request body must be a JSON object");
    json v;
    auto status = util::parse_json(raw.body(), v);
    if (status == util::JsonStatus::TooDeep)
      throw ApiError(400, "Request body is nested too deeply (at most " + std::to_string(util::kMaxJsonDepth) +
                              " levels)");
    if (status != util::JsonStatus::Ok) throw ApiError(400, "Request body is not valid JSON");
    if (!v.is_object()) throw ApiError(400, "Request body must be a JSON object");
    parsed_ = std::move(v);
  }
  return *parsed_;
}

std::string require_string(const json& body, const std::string& key, std::size_t max_len) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) throw ApiError(400, key + " is required");
  if (!it->is_string()) throw ApiError(400, key + " must be a string");
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > max_len) throw ApiError(400, key + " is too long");
  return s;
}

std::optional<std::string> optional_string(const json& body, const std::string& key, std::size_t max_len) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // A present, non-null value gets the same type and length checks as a required one.
  return require_string(body, key, max_len);
}

namespace {
// Leading, trailing and repeated slashes produce no empty segments: "/a//b/" gives ["a","b"],
// which is why a trailing slash still matches.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    auto j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}
}  // namespace

void Router::add(bhttp::verb method, const std::string& pattern, Handler h, RouteOptions o) {
  Route r;
  r.method = method;
  r.pattern = pattern;
  r.segments = split_path(pattern);
  r.origin = pattern.rfind("/api/", 0) == 0 ? Origin::Api : Origin::Hosted;
  // Hosted routes always use the hosted error form, whatever the caller passed.
  if (r.origin == Origin::Hosted) o.errors = ErrorStyle::Hosted;
  r.handler = std::move(h);
  r.options = o;
  routes_.push_back(std::move(r));
}

Router::Match Router::match(bhttp::verb method, const std::string& path, int origins) const {
  Match best;
  auto segs = split_path(path);
  std::vector<int> best_score;
  bool best_method_ok = false;
  for (const auto& r : routes_) {
    // origins is a bit mask of Origin values; a route is skipped unless the listener serves its
    // origin.
    if (!(origins & static_cast<int>(r.origin))) continue;
    if (r.segments.size() != segs.size()) continue;
    std::vector<int> score;
    std::map<std::string, std::string> params;
    bool matched = true;
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const auto& p = r.segments[i];
      if (!p.empty() && p[0] == ':') {
        std::string v = percent_decode(segs[i]);
        if (v.empty()) {
          matched = false;
          break;
        }
        params[p.substr(1)] = std::move(v);
        // Each segment scores 1 if literal and 0 if a parameter. Vectors compare
        // lexicographically, so the earliest literal wins: "reorder" scores [1,1,1] against
        // [1,1,0] for ":groupId".
        score.push_back(0);
      } else if (p == segs[i]) {
        score.push_back(1);
      } else {
        matched = false;
        break;
      }
    }
    if (!matched) continue;
    // HEAD requests are served by GET routes.
    bool method_ok = r.method == method || (method == bhttp::verb::head && r.method == bhttp::verb::get);
    if (!method_ok) {
      // Set even when another route later matches the method; dispatch reads it only when no route
      // was chosen.
      best.other_method = true;
      continue;
    }
    // The flag lets the first match win even when both scores are empty, as for "/". The strict >
    // keeps the earlier-registered route on equal scores.
    if (!best_method_ok || score > best_score) {
      best_method_ok = true;
      best_score = score;
      best.route = &r;
      best.params = std::move(params);
    }
  }
  return best;
}

RouteOptions Router::options_for(bhttp::verb method, const std::string& path, int origins) const {
  auto m = match(method, path, origins);
  if (m.route) return m.route->options;
  // An unmatched path gets the default body limit, with the error style chosen by its prefix.
  RouteOptions o;
  o.errors = style_for_path(path);
  return o;
}

Response Router::dispatch(Request& req, int origins) const {
  auto m = match(req.raw.method(), req.path, origins);
  ErrorStyle style = m.route ? m.route->options.errors : style_for_path(req.path);
  if (!m.route) {
    if (m.other_method) return error_response(style, 405, "Method not allowed", "method_not_allowed");
    return error_response(style, 404, "Not found: " + req.path, "not_found");
  }
  req.params = std::move(m.params);
  try {
    return m.route->handler(req);
  } catch (...) {
    return error_reply(style, std::current_exception(),
                       "Request " + std::string(req.raw.method_string()) + " " + req.path);
  }
}

ApiError too_many(const std::string& what, int seconds) {
  // The wait is at least 1 second: too_many("Too many attempts", 0) gives "try again in 1 second"
  // with Retry-After 1.
  seconds = std::max(seconds, 1);
  return ApiError(429, what + ", try again in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"))
      .with_retry_after(seconds);
}

Response error_reply(ErrorStyle style, const std::exception_ptr& failure, const std::string& context) {
  try {
    // Rethrowing selects the reply by exception type. ApiError is caught before std::exception
    // because it derives from it.
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    Response r = error_response(style, e.status(), e.what(), e.code());
    if (e.retry_after() > 0) r.headers.emplace_back("Retry-After", std::to_string(e.retry_after()));
    return r;
  } catch (const std::exception& e) {
    if (is_disk_full(e)) {
      report_disk_full();
      return error_response(style, 507, kDiskFull, "insufficient_storage");
    }
    std::cerr << context << " failed: " << e.what() << std::endl;
  } catch (...) {
    std::cerr << context << " failed" << std::endl;
  }
  return error_response(style, 500, "Internal server error", "unexpected_failure");
}

bool is_disk_full(const std::exception& e) {
  // SQLite extended result codes keep the primary code in the low byte, so masking with 0xff also
  // catches the extended variants of SQLITE_FULL.
  if (const auto* d = dynamic_cast<const db::Error*>(&e)) return (d->code() & 0xff) == SQLITE_FULL;
  if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
    return f->code() == std::errc::no_space_on_device || f->code() == std::errc::file_too_large;
  if (const auto* s = dynamic_cast<const std::system_error*>(&e))
    return s->code() == std::errc::no_space_on_device || s->code() == std::errc::file_too_large;
  if (const auto* a = dynamic_cast<const ApiError*>(&e)) return a->status() == 507;
  return false;
}

void report_disk_full() {
  static std::atomic<bool> logged{false};
  // exchange lets exactly one caller, on any thread, see false and log.
  if (!logged.exchange(true)) std::cerr << "Not enough disk space: writes are refused with 507" << std::endl;
}

}  // namespace velmor::http
