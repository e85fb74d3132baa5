// A small JSON value and text layer for the preference records.
//
// The record readers need exact error texts and positions, so the reader is
// written here over our own tokenizer (detail/json_text.hpp). This header is
// the public part: a parsed value for command arguments and the string
// escaping used by every writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "prefs/result.hpp"

namespace velmor::prefs::json {

class Value;
using Array = std::vector<Value>;
// Members of an object. parse_value keeps them sorted by key (byte order)
// and a repeated key takes the last value, so that a record read from a
// parsed value meets its members in the same order whatever the sender's
// order was; values built by hand keep the order they were given.
using Object = std::vector<std::pair<std::string, Value>>;

// A JSON number as the reader keeps it: a non-negative whole number, a
// negative whole number, or anything else as a double.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;

  static Number from_unsigned(std::uint64_t v) { return {Kind::Unsigned, v, 0, 0.0}; }
  static Number from_signed(std::int64_t v) { return {Kind::Signed, 0, v, 0.0}; }
  static Number from_float(double v) { return {Kind::Float, 0, 0, v}; }
  bool operator==(const Number&) const = default;
};

class Value {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(Number n) : v_(n) {}
  Value(int n) : v_(n < 0 ? Number::from_signed(n) : Number::from_unsigned(static_cast<std::uint64_t>(n))) {}
  Value(double d) : v_(Number::from_float(d)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool as_bool() const { return std::get<bool>(v_); }
  const Number& as_number() const { return std::get<Number>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }

  // The member under `key`, or nullptr.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

// Parses one JSON text into a value (nesting up to 127 levels; object
// members sorted by key). The error text ends with " at line <l> column <c>".
Result<Value> parse_value(std::string_view text);

// Compact JSON text of a value.
std::string write_value(const Value& value);

// Appends `s` as a JSON string literal: quotation mark, backslash and control
// characters escaped, everything else (the slash too) as it stands.
void append_string(std::string& out, std::string_view s);

// How an error text shows an unexpected value: "integer `5`",
// "floating point `0.5`", "boolean `true`", "string \"x\"", "null",
// "sequence" or "map".
std::string describe(const Value& value);
std::string describe_float(double d);
std::string describe_string(std::string_view s);

}  // namespace velmor::prefs::json
