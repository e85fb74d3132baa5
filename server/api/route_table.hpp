// A messenger resource module's routes as a table: method, path, the named handler and its options.
#pragma once

#include <initializer_list>
#include <memory>
#include <type_traits>

#include "api/resources.hpp"
#include "app_routes.hpp"

namespace velmor::api {

using velmor::AppRoute;
using velmor::mount;
using velmor::Route;

// A messenger resource's route: its handler is called with the shared resources.
using RouteEntry = Route<const ResourcesPtr&>;

// A route of a module that keeps state of its own (a catalogue, a cache) beside the shared resources.
template <typename State>
struct StateRoute {
  http::bhttp::verb method;
  const char* path;
  http::Response (*handler)(const ResourcesPtr&, State&, http::Request&);
  http::RouteOptions options = {};
};

// Adds every route of the table to the router.
inline void mount(const ResourcesPtr& r, std::initializer_list<RouteEntry> routes) {
  for (const auto& e : routes)
    r->app.router.add(e.method, e.path, [r, h = e.handler](http::Request& req) { return h(r, req); }, e.options);
}

template <typename State>
void mount(const ResourcesPtr& r, std::shared_ptr<State> state,
           std::initializer_list<StateRoute<std::type_identity_t<State>>> routes) {
  for (const auto& e : routes)
    r->app.router.add(
        e.method, e.path, [r, state, h = e.handler](http::Request& req) { return h(r, *state, req); }, e.options);
}

}  // namespace velmor::api
