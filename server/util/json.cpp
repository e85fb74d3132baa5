/*
 * Guards nlohmann parsing with a character scan that refuses deep nesting before anything is
 * built, then offers typed field reads. In those reads a missing or null field gives the fallback
 * and a wrong type gives nothing.
 */
#include "util/json.hpp"

namespace velmor::util {

bool json_too_deep(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string and a bracket inside a string
      // is never counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With the limit 64, the 65th unclosed bracket returns true at once.
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

JsonStatus parse_json(std::string_view text, json& out, std::size_t max_depth) {
  if (json_too_deep(text, max_depth)) return JsonStatus::TooDeep;
  // With exceptions off, bad input yields a discarded value instead of throwing.
  auto v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return JsonStatus::Invalid;
  out = std::move(v);
  return JsonStatus::Ok;
}

json parse_json_or_discarded(std::string_view text, std::size_t max_depth) {
  json out;
  if (parse_json(text, out, max_depth) != JsonStatus::Ok) return json(json::value_t::discarded);
  return out;
}

namespace {
const json* field(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  // An explicit null is treated the same as a missing key.
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace

std::optional<std::string> text_field(const json& obj, std::string_view key, const std::string& fallback) {
  const json* v = field(obj, key);
  if (!v) return fallback;
  if (!v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> bool_field(const json& obj, std::string_view key, bool fallback) {
  const json* v = field(obj, key);
  if (!v) return fallback;
  if (!v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<json> object_field(const json& obj, std::string_view key) {
  const json* v = field(obj, key);
  if (!v) return json::object();
  if (!v->is_object()) return std::nullopt;
  return *v;
}

}  // namespace velmor::util
