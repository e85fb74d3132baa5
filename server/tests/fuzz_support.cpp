/*
 * Builds the server that the fuzz targets share and drives its router with no socket in between.
 * call turns a method, target, body and token into a request, dispatches it and, when the route
 * answers later, blocks until that answer arrives. World::get creates the App once in a fresh
 * temporary directory, then uses call to register two users, make them contacts and open a
 * one-on-one conversation between them. Every later input starts from that state, and expand puts
 * its ids and token in place of the placeholders.
 */
#include "tests/fuzz_support.hpp"

#include <future>
#include <iostream>
#include <stdexcept>

namespace velmor::fuzz {

namespace bhttp = boost::beast::http;
using nlohmann::json;

http::Response call(App& app, bhttp::verb method, const std::string& target, const std::string& body,
                    const std::string& token) {
  // The 11 is the HTTP version, 1.1.
  http::RawRequest raw{method, target, 11};
  raw.set(bhttp::field::host, "127.0.0.1:8787");
  raw.set(bhttp::field::content_type, "application/json");
  if (!token.empty()) raw.set(bhttp::field::authorization, "Bearer " + token);
  raw.body() = body;
  raw.prepare_payload();
  auto q = target.find('?');
  // The target is split at the first '?': for example, "/x?a=1" gives the path "/x" and the query
  // "a=1", and a target with no '?' gets an empty query.
  http::Request req(raw, target.substr(0, q), http::parse_query(q == std::string::npos ? "" : target.substr(q + 1)));
  // Dispatches as if the request came in on both origins, so the routes of either listener can be
  // reached.
  auto res = app.router.dispatch(req, static_cast<int>(http::Origin::Api) | static_cast<int>(http::Origin::Hosted));
  if (!res.deferred) return res;
  // Password routes answer from their own threads: wait for it, as the session would.
  std::promise<http::Response> later;
  auto got = later.get_future();
  // got.get() blocks until the callback sets the value, which keeps the reference to the local
  // promise valid for as long as the callback can use it.
  res.deferred([&later](http::Response&& r) { later.set_value(std::move(r)); });
  return got.get();
}

namespace {
json data_of(const http::Response& r) {
  auto j = json::parse(r.body, nullptr, false);
  // Any failed set-up step throws, so the fuzzer stops at the start instead of running with empty
  // ids.
  if (!j.is_object() || !j.value("success", false)) throw std::runtime_error("fuzz set-up failed: " + r.body);
  return j["data"];
}
}  // namespace

World& World::get() {
  // The lambda runs once, on the first call; the World is never deleted and lives for the whole
  // process.
  static World* w = [] {
    auto* world = new World;
    Config config;
    config.data_dir = std::filesystem::temp_directory_path() / ("velmor-fuzz-" + util::random_token(6));
    // The minimal password cost keeps the two registrations cheap.
    config.password_cost = auth::PasswordCost::Minimal;
    config.test_routes = true;
    // One sender sends everything: with the per-sender limits on, most inputs would stop at the 429.
    config.limits = SendLimits{{}, {}, {}, {}, {}, {}, {}};
    world->app = std::make_unique<App>(config);
    App& app = *world->app;
    auto reg = [&](const std::string& name) {
      return data_of(call(app, bhttp::verb::post, "/api/auth/register",
                          json{{"username", name}, {"email", name + "@example.test"}, {"password", "secret-pass"}}.dump(),
                          ""));
    };
    json a = reg("fuzzer"), b = reg("friend");
    world->token = a["token"];
    world->other_token = b["token"];
    world->user_id = a["user"]["id"];
    world->other_id = b["user"]["id"];
    json req = data_of(call(app, bhttp::verb::post, "/api/contacts/request",
                            json{{"contactEmail", "friend@example.test"}}.dump(), world->token));
    world->contact_id = req["contact"]["id"];
    // The second user, using their own token, accepts the request the first user made.
    data_of(call(app, bhttp::verb::post, "/api/contacts/accept", json{{"requestId", world->contact_id}}.dump(),
                 world->other_token));
    json conv = data_of(call(app, bhttp::verb::post, "/api/conversations",
                             json{{"type", "one_on_one"}, {"participantIds", {world->other_id}}}.dump(), world->token));
    world->conversation_id = conv["conversation"]["id"];
    return world;
  }();
  return *w;
}

std::string World::expand(std::string text) const {
  auto replace = [&](const std::string& from, const std::string& to) {
    // After each replacement the search goes on past the inserted text, so a replacement is never
    // scanned again for the same placeholder.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
      text.replace(pos, from.size(), to);
  };
  replace("@T", token);
  replace("@U", user_id);
  replace("@O", other_id);
  replace("@C", conversation_id);
  replace("@K", contact_id);
  return text;
}

}  // namespace velmor::fuzz
