// A resource module's routes as a table: method, path, the named handler and its options.
#pragma once

#include <initializer_list>

#include "api/resources.hpp"

namespace velmor::api {

using ResourceHandler = http::Response (*)(const ResourcesPtr&, http::Request&);

struct RouteEntry {
  http::bhttp::verb method;
  const char* path;
  ResourceHandler handler;
  http::RouteOptions options = {};
};

// Adds every route of the table to the router; each handler is called with the shared resources.
inline void mount(const ResourcesPtr& r, std::initializer_list<RouteEntry> routes) {
  for (const auto& e : routes)
    r->app.router.add(e.method, e.path, [r, h = e.handler](http::Request& req) { return h(r, req); }, e.options);
}

}  // namespace velmor::api
