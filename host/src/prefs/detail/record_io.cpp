/*
 * Converts already-parsed JSON values into record field types, throwing JsonError with an
 * invalid-type or invalid-value text when a value does not fit, and renders a value as indented
 * text. write_pretty hands each nesting level to a recursive helper that writes scalars through
 * json::write_value.
 */
#include "prefs/detail/record_io.hpp"

namespace velmor::prefs::detail {

bool value_bool(const json::Value& v) {
  if (v.kind() != json::Value::Kind::Bool) throw invalid_type(json::describe(v), "a boolean");
  return v.as_bool();
}

// A number of the wrong shape is a type error, while an integer outside 0..255 is a value error:
// 1.5 gives invalid_type, and 300 or -1 fall through the switch to invalid_value.
std::uint8_t value_u8(const json::Value& v) {
  if (v.kind() != json::Value::Kind::Number) throw invalid_type(json::describe(v), "u8");
  const json::Number& n = v.as_number();
  switch (n.kind) {
    case json::Number::Kind::Unsigned:
      if (n.u <= 255) return static_cast<std::uint8_t>(n.u);
      break;
    case json::Number::Kind::Signed:
      if (n.i >= 0 && n.i <= 255) return static_cast<std::uint8_t>(n.i);
      break;
    case json::Number::Kind::Float:
      throw invalid_type(json::describe(v), "u8");
  }
  throw invalid_value(json::describe(v), "u8");
}

std::string value_string(const json::Value& v) {
  if (v.kind() != json::Value::Kind::String) throw invalid_type(json::describe(v), "a string");
  return v.as_string();
}

std::optional<std::string> value_optional_string(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  return value_string(v);
}

std::vector<std::string> value_string_seq(const json::Value& v) {
  if (v.kind() != json::Value::Kind::Array) throw invalid_type(json::describe(v), "a sequence");
  std::vector<std::string> out;
  out.reserve(v.as_array().size());
  // The first element that is not a string aborts the whole sequence, so no partial vector is
  // returned.
  for (const auto& e : v.as_array()) out.push_back(value_string(e));
  return out;
}

namespace {

// Writes v at the given depth with two spaces per level. The caller has already indented the
// current line, so only child lines and the closing bracket are indented here. For {"a":[1]} the
// output is {, then two spaces and "a": [, then four spaces and 1, then two spaces and ], then }.
void pretty(std::string& out, const json::Value& v, std::size_t depth) {
  const auto indent = [&](std::size_t d) { out.append(2 * d, ' '); };
  switch (v.kind()) {
    case json::Value::Kind::Array: {
      const auto& items = v.as_array();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        indent(depth + 1);
        pretty(out, items[i], depth + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      indent(depth);
      out.push_back(']');
      return;
    }
    case json::Value::Kind::Object: {
      const auto& members = v.as_object();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < members.size(); ++i) {
        indent(depth + 1);
        json::append_string(out, members[i].first);
        out += ": ";
        pretty(out, members[i].second, depth + 1);
        out += i + 1 < members.size() ? ",\n" : "\n";
      }
      indent(depth);
      out.push_back('}');
      return;
    }
    default:
      out += json::write_value(v);
  }
}

}  // namespace

std::string write_pretty(const json::Value& v) {
  std::string out;
  pretty(out, v, 0);
  return out;
}

}  // namespace velmor::prefs::detail
