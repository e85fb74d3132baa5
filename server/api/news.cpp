// News: GET /api/news/top-headlines answers `articles` from the feed file shipped in <data>/news/feed.json,
// or, when VELMOR_NEWS_FEED_URL names an RSS or Atom feed (http:// or https://), from that feed, cached for
// VELMOR_NEWS_CACHE_SECONDS; a feed that cannot be read falls back to the shipped file.
#include <fstream>
#include <iostream>
#include <mutex>

#include "api/outbound.hpp"
#include "api/news.hpp"
#include "api/resources.hpp"
#include "api/text_fields.hpp"
#include "api/route_table.hpp"
#include "util/text.hpp"

namespace velmor::api {

namespace {

// A missing or invalid feed file yields an empty array. Only article objects that have a title are
// kept.
json local_articles(const std::filesystem::path& root) {
  std::ifstream in(root / "news" / "feed.json");
  auto parsed = in ? json::parse(in, nullptr, false) : json();
  json out = json::array();
  if (parsed.is_object() && parsed.contains("articles") && parsed["articles"].is_array())
    for (const auto& a : parsed["articles"])
      if (a.is_object() && a.contains("title")) out.push_back(a);
  return out;
}

// Only the content of the first CDATA section is kept. Named entities are decoded next, then all
// tags are stripped, so escaped markup is removed too: "&lt;b&gt;Hi&lt;/b&gt;" becomes "<b>Hi</b>"
// and then "Hi".
std::string xml_unescape(std::string s) {
  auto cdata = s.find("<![CDATA[");
  if (cdata != std::string::npos) {
    auto end = s.find("]]>", cdata);
    s = s.substr(cdata + 9, end == std::string::npos ? std::string::npos : end - cdata - 9);
  }
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      auto semi = s.find(';', i);
      std::string ent = semi == std::string::npos ? "" : s.substr(i + 1, semi - i - 1);
      if (ent == "amp") out += '&';
      else if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "quot") out += '"';
      else if (ent == "apos" || ent == "#39") out += '\'';
      else {
        out += s[i];
        continue;
      }
      i = semi;
    } else {
      out += s[i];
    }
  }
  // Descriptions often carry markup: keep the text only.
  std::string text;
  bool in_tag = false;
  for (char c : out) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) text += c;
  }
  return trimmed(text);
}

// Accepts "<tag" only when the next character is '>', a space or '/', so a search for "link" skips
// "<linkage>". A self-closing element or a missing close tag gives an empty string.
std::string element(const std::string& block, const std::string& tag) {
  auto open = block.find("<" + tag);
  while (open != std::string::npos) {
    char next = open + tag.size() + 1 < block.size() ? block[open + tag.size() + 1] : '\0';
    if (next == '>' || next == ' ' || next == '/') break;
    open = block.find("<" + tag, open + 1);
  }
  if (open == std::string::npos) return {};
  auto gt = block.find('>', open);
  if (gt == std::string::npos || block[gt - 1] == '/') return {};
  auto close = block.find("</" + tag + ">", gt);
  if (close == std::string::npos) return {};
  return block.substr(gt + 1, close - gt - 1);
}

// Looks only at the first "<tag" and accepts only a double-quoted attr="…" value, which is then
// unescaped.
std::string attribute(const std::string& block, const std::string& tag, const std::string& attr) {
  auto open = block.find("<" + tag);
  if (open == std::string::npos) return {};
  auto gt = block.find('>', open);
  std::string head = block.substr(open, gt == std::string::npos ? std::string::npos : gt - open);
  auto a = head.find(attr + "=\"");
  if (a == std::string::npos) return {};
  auto end = head.find('"', a + attr.size() + 2);
  return xml_unescape(head.substr(a + attr.size() + 2, end - a - attr.size() - 2));
}

}  // namespace

// Parses the items of an RSS 2.0 or Atom document into articles.
json parse_feed(const std::string& xml, std::size_t max_items) {
  json out = json::array();
  // A document counts as Atom only when it has "<entry" and no "<item". Atom then takes its link
  // from an href attribute and its text from summary.
  bool atom = xml.find("<entry") != std::string::npos && xml.find("<item") == std::string::npos;
  std::string tag = atom ? "entry" : "item";
  std::size_t pos = 0;
  while (out.size() < max_items) {
    auto start = xml.find("<" + tag, pos);
    if (start == std::string::npos) break;
    auto end = xml.find("</" + tag + ">", start);
    if (end == std::string::npos) break;
    std::string block = xml.substr(start, end - start);
    // The position moves past "</tag>" (tag length plus 3) before any skip, so a skipped item
    // cannot loop forever.
    pos = end + tag.size() + 3;
    json a;
    a["title"] = xml_unescape(element(block, "title"));
    if (a["title"].get<std::string>().empty()) continue;
    std::string link = atom ? attribute(block, "link", "href") : xml_unescape(element(block, "link"));
    std::string desc = xml_unescape(element(block, atom ? "summary" : "description"));
    // Longer descriptions are cut to 297 bytes plus "...", 300 bytes in all.
    if (desc.size() > 300) desc = desc.substr(0, 297) + "...";
    a["url"] = link;
    a["description"] = desc;
    // The image comes from an enclosure first, then media:content, then media:thumbnail.
    std::string image = attribute(block, "enclosure", "url");
    if (image.empty()) image = attribute(block, "media:content", "url");
    if (image.empty()) image = attribute(block, "media:thumbnail", "url");
    if (!image.empty()) a["urlToImage"] = image;
    if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) continue;
    out.push_back(a);
  }
  return out;
}

namespace {
std::optional<std::string> http_get(const std::string& address, CancelToken* cancel) {
  try {
    OutboundRequest req;
    req.cancel = cancel;
    req.timeout = std::chrono::seconds(10);
    // 4u << 20 is 4 MiB. Together with the 10-second timeout it bounds one feed fetch. Any non-2xx
    // status, or any exception (which is logged), gives nullopt.
    req.body_limit = 4u << 20;
    req.headers.emplace_back("Accept", "application/rss+xml, application/atom+xml, application/xml, text/xml");
    auto res = outbound(address, req);
    if (res.status / 100 != 2) return std::nullopt;
    return res.body;
  } catch (const std::exception& e) {
    std::cerr << "News feed request failed: " << e.what() << std::endl;
    return std::nullopt;
  }
}

// The mutex guards articles and fetched_at. articles stays null until the first fetch attempt.
struct NewsCache {
  std::mutex mutex;
  json articles;
  std::int64_t fetched_at = 0;
};

// GET /api/news/top-headlines: the configured feed's articles (cached), else the shipped ones.
http::Response top_headlines(const ResourcesPtr& r, NewsCache& cache, http::Request& req) {
  r->app.require_user(req);
  if (!r->settings.news_feed_url.empty()) {
    // The lock is held across the fetch, so concurrent requests wait for one fetch instead of each
    // fetching.
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::int64_t now = util::now_unix();
    if (cache.articles.is_null() || now - cache.fetched_at >= r->settings.news_cache_seconds) {
      auto body = http_get(r->settings.news_feed_url, &r->outbound_cancel);
      json parsed = body ? parse_feed(*body, 30) : json::array();
      cache.fetched_at = now;  // a failed fetch is retried only after the cache time, too
      // A failed or empty fetch keeps earlier articles. On the first attempt it stores an empty
      // array, so later requests serve the local file until the cache time passes. With a cache of
      // 600 s and a failure at t=1000, the next attempt comes at t≥1600.
      if (!parsed.empty() || cache.articles.is_null()) cache.articles = parsed;
    }
    if (cache.articles.is_array() && !cache.articles.empty())
      return http::ok({{"articles", cache.articles}, {"source", "feed"}});
  }
  return http::ok({{"articles", local_articles(r->settings.data_root)}, {"source", "local"}});
}
}  // namespace

void register_news_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  // One cache is created per registration and shared by every request to this route.
  mount(r, std::make_shared<NewsCache>(), {{V::get, "/api/news/top-headlines", top_headlines}});
}

}  // namespace velmor::api
