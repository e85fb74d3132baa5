// Test-only route, registered with --enable-test-routes and never by default:
// POST /api/test/publish {table, type, record, oldRecord} hands a row change straight to the realtime hub,
// so that end-to-end tests can drive the change feeds of tables whose resource routes do not exist yet.
// It writes nothing to the database; the signed-in caller is required.
// GET /api/test/stream exercises streamed (chunked) replies.
#include <algorithm>
#include <iostream>
#include <thread>

#include "api/route_table.hpp"
#include "app.hpp"
#include "db/catalog.hpp"

namespace velmor::api {

using http::ApiError;
using nlohmann::json;

namespace {

// POST /api/test/publish: a row change handed straight to the realtime hub.
http::Response publish_test_change(App& app, http::Request& req) {
  app.require_user(req);
  const json& body = req.json_object();
  std::string table = http::require_string(body, "table", 100);
  std::string type = http::require_string(body, "type", 10);
  if (!db::find_table(table)) throw ApiError(400, "Unknown table " + table);
  if (type != "INSERT" && type != "UPDATE" && type != "DELETE") throw ApiError(400, "type must be INSERT, UPDATE or DELETE");
  json record = body.value("record", json());
  json old_record = body.value("oldRecord", json());
  app.publish_change(table, type, record, old_record);
  return http::ok({{"published", true}});
}

// GET /api/test/stream?n=N: N "data: " blocks written from another thread, then the end of the body.
http::Response test_stream(App&, http::Request& req) {
  int n = 3;
  if (auto it = req.query.find("n"); it != req.query.end()) n = std::clamp(std::atoi(it->second.c_str()), 0, 100);
  http::Response r;
  r.content_type = "text/event-stream";
  r.headers.push_back({"Cache-Control", "no-cache"});
  r.stream = [n](std::shared_ptr<http::StreamWriter> w) {
    std::thread([w, n] {
      for (int i = 0; i < n && !w->closed(); ++i) w->write("data: " + json{{"i", i}}.dump() + "\n\n");
      w->finish();
    }).detach();
  };
  return r;
}

}  // namespace

void register_test_routes(App& app) {
  std::cerr << "warning: test routes enabled (POST /api/test/publish)" << std::endl;
  using V = http::bhttp::verb;
  mount(app, {
               {V::post, "/api/test/publish", publish_test_change},
               {V::get, "/api/test/stream", test_stream},
           });
}

}  // namespace velmor::api
