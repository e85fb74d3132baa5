// News: the route and the feed reader.
#pragma once

#include <cstddef>
#include <string>

#include "api/resources.hpp"

namespace velmor::api {

void register_news_routes(const ResourcesPtr& r);

// The items of an RSS 2.0 or Atom document as news articles {title, url, description, urlToImage?}.
json parse_feed(const std::string& xml, std::size_t max_items);

}  // namespace velmor::api
