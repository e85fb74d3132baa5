// Cross-origin access for the application's own pages ("app://localhost") and the development server.
#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <vector>

namespace velmor::http {

class Cors {
 public:
  explicit Cors(std::vector<std::string> origins) : origins_(std::move(origins)) {}
  bool allowed(const std::string& origin) const;
  // Adds the headers for an allowed Origin of the request; nothing for requests without one.
  template <class Body>
  void apply(const std::string& origin, boost::beast::http::response<Body>& res, bool preflight) const {
    res.set(boost::beast::http::field::vary, "Origin");
    if (origin.empty() || !allowed(origin)) return;
    res.set(boost::beast::http::field::access_control_allow_origin, origin);
    res.set(boost::beast::http::field::access_control_expose_headers,
            "Content-Length, Content-Type, Content-Disposition, Retry-After, X-Supabase-Api-Version");
    if (preflight) {
      res.set(boost::beast::http::field::access_control_allow_methods, "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      res.set(boost::beast::http::field::access_control_allow_headers, allowed_headers());
      res.set(boost::beast::http::field::access_control_max_age, "600");
    }
  }
  static const char* allowed_headers();

 private:
  std::vector<std::string> origins_;
};

}  // namespace velmor::http
