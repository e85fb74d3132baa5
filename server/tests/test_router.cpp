/*
 * Exercises Router by dispatching hand-built requests and parsing each response body as JSON. The
 * run helper splits the target at the first '?' into path and query, puts the body into a Beast
 * request and dispatches it under an origin bit mask. The tests then check route precedence,
 * parameter decoding, the error envelope and its statuses, and how the mask hides one kind of
 * route from the other.
 */
#include <gtest/gtest.h>

#include "http/router.hpp"

using namespace velmor::http;
using nlohmann::json;

namespace {
// Origins form a bit mask: OR-ing both flags lets dispatch consider every route.
const int kBoth = static_cast<int>(Origin::Api) | static_cast<int>(Origin::Hosted);

json run(const Router& r, bhttp::verb m, const std::string& target, const std::string& body = "", int origins = kBoth,
         unsigned* status = nullptr) {
  // In Beast's convention, 11 is the HTTP/1.1 version.
  RawRequest raw{m, target, 11};
  raw.body() = body;
  auto q = target.find('?');
  // For "/a?x=1" the path is "/a" and the query is "x=1". Without '?', substr(0, npos) keeps the
  // whole target and the query is empty.
  Request req(raw, target.substr(0, q), parse_query(q == std::string::npos ? "" : target.substr(q + 1)));
  auto res = r.dispatch(req, origins);
  if (status) *status = res.status;
  // json::parse throws on a non-JSON body, so every response reached here must carry JSON.
  return json::parse(res.body);
}
}  // namespace

TEST(Router, LiteralSegmentsWinAndParametersAreDecoded) {
  Router r;
  r.put("/api/contact-groups/:groupId", [](Request& q) { return ok({{"id", q.params["groupId"]}}); });
  // Although this is registered after the parameter route, "reorder" still reaches it: a literal
  // segment beats :groupId.
  r.put("/api/contact-groups/reorder", [](Request&) { return ok({{"reorder", true}}); });
  EXPECT_EQ(run(r, bhttp::verb::put, "/api/contact-groups/reorder")["data"]["reorder"], true);
  // The parameter arrives percent-decoded: %20 becomes a space.
  EXPECT_EQ(run(r, bhttp::verb::put, "/api/contact-groups/a%20b")["data"]["id"], "a b");
}

TEST(Router, ErrorsUseTheEnvelopeWithFittingStatus) {
  Router r;
  r.post("/api/things", [](Request& q) {
    const json& b = q.json_object();
    // The limit is 5 characters: "ok" passes with 201, while the 7-character "toolong" is refused.
    return ok({{"name", require_string(b, "name", 5)}}, 201);
  });
  // The exception text must not reach the client; the case table expects only the generic 500
  // message.
  r.get("/api/boom", [](Request&) -> Response { throw std::runtime_error("secret detail"); });
  struct Case {
    bhttp::verb method;
    const char* target;
    const char* body;
    unsigned status;
    const char* error;
  };
  // An empty body counts as "not an object" rather than invalid JSON, and GET on a path that only
  // has POST gives 405, not 404.
  const Case cases[] = {
      {bhttp::verb::post, "/api/things", R"({"name":"ok"})", 201, nullptr},
      {bhttp::verb::post, "/api/things", "{nope", 400, "Request body is not valid JSON"},
      {bhttp::verb::post, "/api/things", "[1]", 400, "Request body must be a JSON object"},
      {bhttp::verb::post, "/api/things", "", 400, "Request body must be a JSON object"},
      {bhttp::verb::post, "/api/things", "{}", 400, "name is required"},
      {bhttp::verb::post, "/api/things", R"({"name":5})", 400, "name must be a string"},
      {bhttp::verb::post, "/api/things", R"({"name":"toolong"})", 400, "name is too long"},
      {bhttp::verb::get, "/api/things", "", 405, "Method not allowed"},
      {bhttp::verb::get, "/api/nothing", "", 404, "Not found: /api/nothing"},
      {bhttp::verb::get, "/api/boom", "", 500, "Internal server error"},
  };
  for (const auto& c : cases) {
    unsigned status = 0;
    json res = run(r, c.method, c.target, c.body, kBoth, &status);
    EXPECT_EQ(status, c.status) << c.target << " " << c.body;
    // Success is true exactly for the cases that expect no error.
    EXPECT_EQ(res["success"], c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(res["error"], c.error);
    }
  }
}

TEST(Router, OriginsSeparateApiAndHostedRoutes) {
  Router r;
  r.get("/api/x", [](Request&) { return ok(json::object()); });
  r.get("/auth/v1/user", [](Request&) { return json_response(200, {{"id", "u"}}); });
  unsigned status = 0;
  // A hosted route does not exist for a request dispatched with only Origin::Api.
  run(r, bhttp::verb::get, "/auth/v1/user", "", static_cast<int>(Origin::Api), &status);
  EXPECT_EQ(status, 404u);
  json hosted_err = run(r, bhttp::verb::get, "/auth/v1/nothing", "", kBoth, &status);
  EXPECT_EQ(status, 404u);
  EXPECT_TRUE(hosted_err.contains("msg"));  // the hosted error form, not the envelope
  // The reverse holds too: an /api route is 404 when only Origin::Hosted is given.
  run(r, bhttp::verb::get, "/api/x", "", static_cast<int>(Origin::Hosted), &status);
  EXPECT_EQ(status, 404u);
}
