// Checks and cuts of the texts the resources take: lengths in characters, control characters, whole numbers,
// UTF-8 prefixes, AI conversation titles and masked secrets.
#include <limits>

#include "api/text_fields.hpp"
#include "http/router.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

std::int64_t utf8_length(std::string_view s) {
  std::int64_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string trimmed(std::string_view s) { return std::string(util::trim(s)); }

bool has_control_chars(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080-U+009F: 0xC2 then 0x80-0x9F.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

void refuse_control_chars(std::string_view s, const std::string& what) {
  if (has_control_chars(s)) throw ApiError(400, what + " must not contain control characters");
}

std::optional<std::int64_t> int64_of(const json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::string utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  std::size_t n = max_bytes;
  // Back up over continuation bytes to the start of the character that would be cut.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n));
}

std::string ai_title_from(const std::string& content) {
  std::string t = trimmed(content);
  for (auto& ch : t)
    if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
  if (utf8_length(t) <= 50) return t;
  // First 50 characters, cut back to the last space when there is one.
  std::size_t bytes = 0;
  std::int64_t chars = 0;
  while (bytes < t.size() && chars < 50) {
    ++bytes;
    while (bytes < t.size() && (static_cast<unsigned char>(t[bytes]) & 0xC0) == 0x80) ++bytes;
    ++chars;
  }
  std::string cut = t.substr(0, bytes);
  auto sp = cut.rfind(' ');
  if (sp != std::string::npos && sp > 20) cut = cut.substr(0, sp);
  return cut + "...";
}

std::string mask_secret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t pos = 0; (pos = text.find(secret, pos)) != std::string::npos; pos += 3) text.replace(pos, secret.size(), "***");
  return text;
}

}  // namespace velmor::api
