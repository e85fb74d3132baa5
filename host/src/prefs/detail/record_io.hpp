// Field tables that read a record in either form (object or array), from
// text or from a parsed value, with the error texts of the record readers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/detail/json_text.hpp"
#include "prefs/json.hpp"
#include "prefs/result.hpp"

namespace velmor::prefs::detail {

template <class T>
struct Field {
  const char* key;
  bool optional;  // a missing key reads as empty (object form only)
  void (*from_text)(TextReader&, T&);
  void (*from_value)(const json::Value&, T&);
};

template <class T>
struct RecordDesc {
  std::string expectation;           // "struct AppSettings"
  std::string length_expectation;    // "struct AppSettings with 3 elements"
  std::vector<Field<T>> fields;
};

// Specialised per record.
template <class T>
const RecordDesc<T>& record_desc();

template <class T>
T read_record_text(TextReader& r) {
  const RecordDesc<T>& d = record_desc<T>();
  T out{};
  r.read_struct(
      d.expectation,
      [&] {
        std::vector<bool> seen(d.fields.size(), false);
        bool first = true;
        while (auto key = r.next_key(first)) {
          std::size_t idx = 0;
          while (idx < d.fields.size() && *key != d.fields[idx].key) ++idx;
          if (idx == d.fields.size()) {
            r.parse_object_colon();
            r.ignore_value();
            continue;
          }
          if (seen[idx]) throw duplicate_field(d.fields[idx].key);
          r.parse_object_colon();
          d.fields[idx].from_text(r, out);
          seen[idx] = true;
        }
        for (std::size_t i = 0; i < d.fields.size(); ++i) {
          if (!seen[i] && !d.fields[i].optional) throw missing_field(d.fields[i].key);
        }
      },
      [&] {
        bool first = true;
        for (std::size_t i = 0; i < d.fields.size(); ++i) {
          if (!r.next_element(first)) throw invalid_length(i, d.length_expectation);
          d.fields[i].from_text(r, out);
        }
      });
  return out;
}

template <class T>
T read_record_value(const json::Value& v) {
  const RecordDesc<T>& d = record_desc<T>();
  T out{};
  if (v.kind() == json::Value::Kind::Array) {
    const json::Array& items = v.as_array();
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      if (i >= items.size()) throw invalid_length(i, d.length_expectation);
      d.fields[i].from_value(items[i], out);
    }
    if (items.size() > d.fields.size()) throw invalid_length(items.size(), "fewer elements in array");
    return out;
  }
  if (v.kind() != json::Value::Kind::Object) throw invalid_type(json::describe(v), d.expectation);
  std::vector<bool> seen(d.fields.size(), false);
  for (const auto& [key, member] : v.as_object()) {
    std::size_t idx = 0;
    while (idx < d.fields.size() && key != d.fields[idx].key) ++idx;
    if (idx == d.fields.size()) continue;
    if (seen[idx]) throw duplicate_field(d.fields[idx].key);
    d.fields[idx].from_value(member, out);
    seen[idx] = true;
  }
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (!seen[i] && !d.fields[i].optional) throw missing_field(d.fields[i].key);
  }
  return out;
}

// Whole-text reader: the record, then only whitespace.
template <class T>
Result<T> read_text(std::string_view text) {
  TextReader r(text);
  try {
    T out = read_record_text<T>(r);
    r.end();
    return Result<T>::ok(std::move(out));
  } catch (const JsonError& e) {
    return Result<T>::fail(e.text());
  }
}

template <class T>
Result<T> read_value(const json::Value& v) {
  try {
    return Result<T>::ok(read_record_value<T>(v));
  } catch (const JsonError& e) {
    return Result<T>::fail(e.text());
  }
}

// Field value readers for parsed values.
bool value_bool(const json::Value& v);
std::uint8_t value_u8(const json::Value& v);
std::string value_string(const json::Value& v);
std::optional<std::string> value_optional_string(const json::Value& v);
std::vector<std::string> value_string_seq(const json::Value& v);

// Pretty form: two spaces per level, one member per line, no line break at
// the end.
std::string write_pretty(const json::Value& v);

}  // namespace velmor::prefs::detail
