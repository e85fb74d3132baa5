// Tokenizer and typed reader over JSON text, used by the record readers.
// Errors are thrown as JsonError inside this layer and turned into error
// texts at the public reader functions; nothing half-read escapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/json.hpp"

namespace velmor::prefs::detail {

enum class Code {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

const char* code_message(Code code);

struct JsonError {
  std::string message;
  std::size_t line = 0;  // 0: no position yet
  std::size_t column = 0;

  std::string text() const;
};

// Errors of the kinds a record reader reports (no position yet).
JsonError invalid_type(std::string_view found, std::string_view expected);
JsonError invalid_value(std::string_view found, std::string_view expected);
JsonError invalid_length(std::size_t n, std::string_view expected);
JsonError missing_field(std::string_view key);
JsonError duplicate_field(std::string_view key);

class TextReader {
 public:
  explicit TextReader(std::string_view text) : s_(text) {}

  // --- low level -------------------------------------------------------
  std::optional<std::uint8_t> peek() const;
  std::uint8_t peek_or_null() const;
  void eat() { ++i_; }
  std::optional<std::uint8_t> next();
  // Skips whitespace and peeks.
  std::optional<std::uint8_t> parse_whitespace();

  JsonError error(Code code) const;       // at the last consumed byte
  JsonError peek_error(Code code) const;  // at the next byte
  void fix_position(JsonError& e) const;

  // --- values ----------------------------------------------------------
  // Called after the opening quote was eaten.
  std::string parse_str();
  void ignore_str();
  void parse_ident(std::string_view rest);
  json::Number parse_integer(bool positive);
  void ignore_value();
  // The error for an unexpected value at the next byte (reads that value).
  JsonError peek_invalid_type(std::string_view expected);

  bool read_bool();
  std::uint8_t read_u8();
  std::string read_string();
  std::optional<std::string> read_optional_string();
  std::vector<std::string> read_string_seq();
  json::Value read_any();

  // Only whitespace may follow the record.
  void end();

  // --- records ---------------------------------------------------------
  // Object or array form of a record; `visit_map` / `visit_seq` read the
  // members. Errors without a position get the one after the closing bracket.
  template <class VisitMap, class VisitSeq>
  void read_struct(std::string_view expected, VisitMap&& visit_map, VisitSeq&& visit_seq);

  // Inside an object: the next key, or empty at the closing brace.
  std::optional<std::string> next_key(bool& first);
  void parse_object_colon();
  // Inside an array: whether another element follows (positioned on it).
  bool next_element(bool& first);

 private:
  void end_seq();
  void end_map();
  void parse_escape(std::string* out);
  std::uint16_t decode_hex_escape();
  double parse_long_integer(bool positive, std::uint64_t significand);
  double parse_decimal(bool positive, std::uint64_t significand, int exponent_before);
  double parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent);
  double parse_exponent(bool positive, std::uint64_t significand, int starting_exp);
  double parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp);
  double f64_from_parts(bool positive, std::uint64_t significand, int exponent) const;
  json::Number parse_number(bool positive, std::uint64_t significand);
  void ignore_integer();
  void ignore_decimal();
  void ignore_exponent();
  void position_of(std::size_t index, std::size_t& line, std::size_t& column) const;

  std::string_view s_;
  std::size_t i_ = 0;
  int remaining_depth_ = 128;
};

template <class VisitMap, class VisitSeq>
void TextReader::read_struct(std::string_view expected, VisitMap&& visit_map, VisitSeq&& visit_seq) {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  if (*p != '[' && *p != '{') {
    JsonError e = peek_invalid_type(expected);
    throw e;
  }
  if (--remaining_depth_ == 0) throw peek_error(Code::RecursionLimitExceeded);
  eat();
  std::optional<JsonError> failure;
  try {
    if (*p == '[') {
      visit_seq();
    } else {
      visit_map();
    }
  } catch (JsonError& e) {
    failure = std::move(e);
  }
  ++remaining_depth_;
  // The closing bracket is looked at even after a failure, so that a record
  // error points just behind the object it concerns.
  std::optional<JsonError> closing;
  try {
    if (*p == '[') {
      end_seq();
    } else {
      end_map();
    }
  } catch (JsonError& e) {
    closing = std::move(e);
  }
  if (failure) {
    fix_position(*failure);
    throw *failure;
  }
  if (closing) throw *closing;
}

}  // namespace velmor::prefs::detail
