// Checks and cuts of the texts the resources take.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::api {

using nlohmann::json;

std::int64_t utf8_length(std::string_view s);
std::string trimmed(std::string_view s);
// True when the text holds a control character (U+0000-U+001F, U+007F-U+009F), which no name or one-line
// field may hold: SQLite's length() stops at a NUL, and the rest would be stored unseen.
bool has_control_chars(std::string_view s);
// Throws ApiError 400 "<what> must not contain control characters" when it holds one.
void refuse_control_chars(std::string_view s, const std::string& what);
// A JSON whole number that fits a signed 64-bit integer (an unsigned one above INT64_MAX does not).
std::optional<std::int64_t> int64_of(const json& v);
// The longest prefix of at most `max_bytes` bytes that does not cut a UTF-8 character.
std::string utf8_prefix(std::string_view s, std::size_t max_bytes);
// The title of a new AI conversation from its first message: on one line, at most 50 characters (cut back
// to a space where there is one, then "..."), never inside a UTF-8 character.
std::string ai_title_from(const std::string& content);
// `text` with every occurrence of `secret` (when not empty) replaced by "***".
std::string mask_secret(std::string text, const std::string& secret);

}  // namespace velmor::api
