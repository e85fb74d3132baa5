// A module's routes as a table: method, path, the named handler and its options.
#pragma once

#include <initializer_list>

#include "app.hpp"

namespace velmor {

template <typename Context>
struct Route {
  http::bhttp::verb method;
  const char* path;
  http::Response (*handler)(Context, http::Request&);
  http::RouteOptions options = {};
};

// A route of the server's own accounts and of the hosted endpoints: its handler is called with the app.
using AppRoute = Route<App&>;

// Adds every route of the table to the app's router.
inline void mount(App& app, std::initializer_list<AppRoute> routes) {
  for (const auto& e : routes)
    app.router.add(e.method, e.path, [&app, h = e.handler](http::Request& req) { return h(app, req); }, e.options);
}

}  // namespace velmor
