// Parsing JSON that comes from outside (request bodies, realtime frames, tokens, provider replies) with a
// fixed nesting limit, and type-checked reads of its fields. Deeply nested input is refused before the
// parser builds anything: the values are later copied, compared and written out recursively.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::util {

using json = nlohmann::json;

// Every shape the clients send is far shallower than this.
constexpr std::size_t kMaxJsonDepth = 64;

enum class JsonStatus { Ok, Invalid, TooDeep };

// True when the arrays and objects of `text` nest deeper than `max_depth` (strings are skipped).
bool json_too_deep(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses `text` into `out`; refuses nesting beyond `max_depth` without parsing.
JsonStatus parse_json(std::string_view text, json& out, std::size_t max_depth = kMaxJsonDepth);
// The parsed value, or a discarded value for invalid or too deeply nested text.
json parse_json_or_discarded(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Type-checked field reads of an object (a non-object has no fields). Each returns the fallback when the
// field is missing or null, the value when it has the type, and nothing when it has another type.
std::optional<std::string> text_field(const json& obj, std::string_view key, const std::string& fallback = {});
std::optional<bool> bool_field(const json& obj, std::string_view key, bool fallback);
// An object field: the fallback is an empty object.
std::optional<json> object_field(const json& obj, std::string_view key);

}  // namespace velmor::util
