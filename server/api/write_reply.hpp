// A route's write that holds no I/O thread while it waits for the writer (see App::after_commit).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "api/resources.hpp"

namespace velmor::api {

// `work(Connection&, Changes&)` runs in the next group-commit transaction on the writer thread and returns
// the reply's data (json); once committed, the changes it noted are published and `reply(json&)` makes the
// reply, in commit order. Both run after the handler returned: capture what they need by value (never the
// request). A throw of either (ApiError, ...) becomes the reply as in the router; when `work` throws, its
// changes are undone and nothing is published.
template <class Work, class Reply>
http::Response write_then_reply(const ResourcesPtr& r, Work work, Reply reply) {
  struct State {
    Changes ch;
    json out;
  };
  auto s = std::make_shared<State>();
  return r->app.after_commit([s, work = std::move(work)](db::Connection& c) mutable { s->out = work(c, s->ch); },
                             [s, r, reply = std::move(reply)]() mutable {
                               s->ch.publish(r->app);
                               return reply(s->out);
                             });
}

// The same when the reply is the data in the success envelope with `status`.
template <class Work>
http::Response write_then_ok(const ResourcesPtr& r, Work work, unsigned status = 200) {
  return write_then_reply(r, std::move(work), [status](json& out) { return http::ok(std::move(out), status); });
}

// An upload stored before the write that names it: removed again when it goes away unless `kept` (set by
// the reply once that write committed). Hand a shared_ptr of it to both lambdas.
struct StoredFile {
  std::string id;
  std::filesystem::path path;
  bool kept = false;
  ~StoredFile() {
    std::error_code ec;
    if (!kept && !path.empty()) std::filesystem::remove(path, ec);
  }
};

}  // namespace velmor::api
