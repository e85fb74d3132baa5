// A whole server (database in a temporary folder, every route, the realtime hub) for the fuzz targets,
// with a signed-in user whose access token replaces "@T" in the inputs, and the ids of a conversation,
// the contact relation with a second user for "@C" and "@K", and the two user ids for "@U" and "@O".
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app.hpp"
#include "util/text.hpp"

namespace velmor::fuzz {

struct World {
  std::unique_ptr<App> app;
  std::string token, other_token, user_id, other_id, conversation_id, contact_id;

  static World& get();
  // Replaces the placeholders of an input.
  std::string expand(std::string text) const;
};

http::Response call(App& app, boost::beast::http::verb method, const std::string& target, const std::string& body,
                    const std::string& token);

}  // namespace velmor::fuzz
