/*
 * Implements the low-level JSON reader: a TextReader walks a string view with an index, and each
 * read method skips whitespace, consumes one value of the wanted kind and throws JsonError with a
 * message and position on failure. Numbers are gathered as an unsigned 64-bit significand plus a
 * decimal exponent and become doubles through a table of powers of ten. Strings are copied between
 * escapes and checked as UTF-8 once complete. read_any and read_string_seq recurse under a depth
 * counter, while ignore_value skips any value with an explicit stack; positions are found by
 * rescanning from the start of the text.
 */
#include "prefs/detail/json_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "prefs/utf8.hpp"

namespace velmor::prefs::detail {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// True when a * 10 + digit would pass 2^64 - 1: with a = 1844674407370955161 only digits above 5
// overflow.
bool overflow_u64(std::uint64_t a, std::uint64_t digit) {
  return a >= kU64Max / 10 && (a > kU64Max / 10 || digit > kU64Max % 10);
}

// The same test for int: with a = 214748364 only digits above 7 overflow.
bool overflow_i32(int a, int digit) {
  constexpr int kMax = std::numeric_limits<int>::max();
  return a >= kMax / 10 && (a > kMax / 10 || digit > kMax % 10);
}

// Built once on first use; its 309 entries, 1e0 to 1e308, set how large an exponent f64_from_parts
// can apply in one step.
const std::array<double, 309>& pow10_table() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    // Each entry is the correctly rounded double of 1e<i>.
    for (int i = 0; i < 309; ++i) {
      std::string lit = "1e" + std::to_string(i);
      t[static_cast<std::size_t>(i)] = std::strtod(lit.c_str(), nullptr);
    }
    return t;
  }();
  return table;
}

// Returns -1 for any byte that is not a hex digit of either case.
int hex_value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes cp as 1 to 4 UTF-8 bytes, e.g. 0xE9 as C3 A9; callers pass non-surrogate values up to
// 0x10FFFF, since surrogate pairs are combined before the call.
void push_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Integers are shown in backticks, e.g. integer `300`; floats are described by
// json::describe_float.
std::string describe_number(const json::Number& n) {
  switch (n.kind) {
    case json::Number::Kind::Unsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case json::Number::Kind::Signed:
      return "integer `" + std::to_string(n.i) + "`";
    case json::Number::Kind::Float:
      break;
  }
  return json::describe_float(n.f);
}

}  // namespace

const char* code_message(Code code) {
  switch (code) {
    case Code::EofWhileParsingList: return "EOF while parsing a list";
    case Code::EofWhileParsingObject: return "EOF while parsing an object";
    case Code::EofWhileParsingString: return "EOF while parsing a string";
    case Code::EofWhileParsingValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedSomeIdent: return "expected ident";
    case Code::ExpectedSomeValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  // Reached only for a value outside the listed codes.
  return "invalid JSON";
}

// A line of 0 means no position has been set yet; errors built by invalid_type and its siblings
// start that way until fix_position fills them.
std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonError invalid_type(std::string_view found, std::string_view expected) {
  return {"invalid type: " + std::string(found) + ", expected " + std::string(expected)};
}
JsonError invalid_value(std::string_view found, std::string_view expected) {
  return {"invalid value: " + std::string(found) + ", expected " + std::string(expected)};
}
JsonError invalid_length(std::size_t n, std::string_view expected) {
  return {"invalid length " + std::to_string(n) + ", expected " + std::string(expected)};
}
JsonError missing_field(std::string_view key) { return {"missing field `" + std::string(key) + "`"}; }
JsonError duplicate_field(std::string_view key) { return {"duplicate field `" + std::string(key) + "`"}; }

// --- low level -------------------------------------------------------------

std::optional<std::uint8_t> TextReader::peek() const {
  if (i_ < s_.size()) return static_cast<std::uint8_t>(s_[i_]);
  return std::nullopt;
}

// 0 is never a byte the number and literal scanners accept, so it stands in for end of input
// there.
std::uint8_t TextReader::peek_or_null() const { return peek().value_or(0); }

std::optional<std::uint8_t> TextReader::next() {
  auto c = peek();
  if (c) ++i_;
  return c;
}

// Returns the next non-whitespace byte without consuming it, or nullopt at the end of the text.
std::optional<std::uint8_t> TextReader::parse_whitespace() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i_;
    } else {
      return static_cast<std::uint8_t>(c);
    }
  }
  return std::nullopt;
}

// Lines count from 1 and only "\n" starts a new one, so "\r" counts as a column; each error
// rescans from offset 0.
void TextReader::position_of(std::size_t index, std::size_t& line, std::size_t& column) const {
  std::size_t start_of_line = 0;
  line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      start_of_line = k + 1;
    }
  }
  column = index - start_of_line;
}

// Positions the error at the cursor, which after a byte has been consumed names that byte as a
// 1-based column.
JsonError TextReader::error(Code code) const {
  JsonError e{code_message(code)};
  position_of(i_, e.line, e.column);
  return e;
}

// Positions the error one past the cursor, naming the unconsumed offending byte itself as a
// 1-based column, capped at the end of the text.
JsonError TextReader::peek_error(Code code) const {
  JsonError e{code_message(code)};
  position_of(std::min(s_.size(), i_ + 1), e.line, e.column);
  return e;
}

// Only errors without a position get the cursor's, so a position set deeper inside a value is
// kept.
void TextReader::fix_position(JsonError& e) const {
  if (e.line == 0) position_of(i_, e.line, e.column);
}

// --- strings ---------------------------------------------------------------

std::uint16_t TextReader::decode_hex_escape() {
  // With fewer than four bytes left the cursor jumps to the end so the EOF error points there.
  if (s_.size() - i_ < 4) {
    i_ = s_.size();
    throw error(Code::EofWhileParsingString);
  }
  int v = 0;
  bool ok = true;
  // All four bytes are read before any failure is thrown, so an invalid escape is reported after
  // the whole escape.
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<std::uint8_t>(s_[i_ + static_cast<std::size_t>(k)]));
    if (h < 0) ok = false;
    v = v * 16 + (h < 0 ? 0 : h);
  }
  i_ += 4;
  if (!ok) throw error(Code::InvalidEscape);
  return static_cast<std::uint16_t>(v);
}

void TextReader::parse_escape(std::string* out) {
  const auto ch = next();
  if (!ch) throw error(Code::EofWhileParsingString);
  auto put = [&](char c) {
    if (out) out->push_back(c);
  };
  switch (*ch) {
    case '"': put('"'); return;
    case '\\': put('\\'); return;
    case '/': put('/'); return;
    case 'b': put('\b'); return;
    case 'f': put('\f'); return;
    case 'n': put('\n'); return;
    case 'r': put('\r'); return;
    case 't': put('\t'); return;
    case 'u': break;
    default: throw error(Code::InvalidEscape);
  }
  std::uint32_t n = decode_hex_escape();
  if (!out) return;  // an ignored string only needs the four digits
  // A low surrogate arriving first is reported under the lone leading surrogate code.
  if (n >= 0xDC00 && n <= 0xDFFF) throw error(Code::LoneLeadingSurrogateInHexEscape);
  if (n < 0xD800 || n > 0xDBFF) {
    push_code_point(*out, n);
    return;
  }
  const std::uint32_t n1 = n;
  auto expect = [&](std::uint8_t want) {
    const auto c = peek();
    if (!c) throw error(Code::EofWhileParsingString);
    eat();
    // The byte is consumed before it is compared, so a wrong byte is reported at its own position.
    if (*c != want) throw error(Code::UnexpectedEndOfHexEscape);
  };
  expect('\\');
  expect('u');
  const std::uint32_t n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) throw error(Code::LoneLeadingSurrogateInHexEscape);
  push_code_point(*out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

std::string TextReader::parse_str() {
  std::string out;
  // Runs without escapes are appended in one piece from `start` when an escape or the closing
  // quote is reached.
  std::size_t start = i_;
  for (;;) {
    if (i_ == s_.size()) throw error(Code::EofWhileParsingString);
    const auto c = static_cast<std::uint8_t>(s_[i_]);
    if (c == '"') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      // UTF-8 validity is checked once on the whole result, after escapes have been expanded.
      if (!is_valid_utf8(out)) throw error(Code::InvalidUnicodeCodePoint);
      return out;
    }
    if (c == '\\') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      parse_escape(&out);
      start = i_;
    } else if (c < 0x20) {
      // The cursor steps past the control byte before throwing, so the error names that byte.
      ++i_;
      throw error(Code::ControlCharacterWhileParsingString);
    } else {
      ++i_;
    }
  }
}

void TextReader::ignore_str() {
  for (;;) {
    if (i_ == s_.size()) throw error(Code::EofWhileParsingString);
    const auto c = static_cast<std::uint8_t>(s_[i_]);
    if (c == '"') {
      ++i_;
      return;
    }
    if (c == '\\') {
      ++i_;
      parse_escape(nullptr);
    } else if (c < 0x20) {
      // Unlike a string that is read, a skipped one reports the position
      // before the control character.
      throw error(Code::ControlCharacterWhileParsingString);
    } else {
      ++i_;
    }
  }
}

// Matches the rest of a literal after its first letter was eaten: "nul" at the end fails as EOF
// while parsing a value, "nulx" as expected ident.
void TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const auto c = next();
    if (!c) throw error(Code::EofWhileParsingValue);
    if (*c != static_cast<std::uint8_t>(expected)) throw error(Code::ExpectedSomeIdent);
  }
}

// --- numbers ---------------------------------------------------------------

json::Number TextReader::parse_integer(bool positive) {
  const auto c = next();
  if (!c) throw error(Code::EofWhileParsingValue);
  // A leading zero may not be followed by another digit, so "01" is rejected at the 1.
  if (*c == '0') {
    const auto p = peek_or_null();
    if (p >= '0' && p <= '9') throw peek_error(Code::InvalidNumber);
    return parse_number(positive, 0);
  }
  if (*c < '1' || *c > '9') throw error(Code::InvalidNumber);
  std::uint64_t significand = *c - '0';
  for (;;) {
    const auto p = peek_or_null();
    if (p < '0' || p > '9') return parse_number(positive, significand);
    const std::uint64_t digit = p - '0';
    // The overflowing digit is left unconsumed for parse_long_integer, which counts it and the
    // rest as powers of ten: "18446744073709551616" becomes 1844674407370955161 times 10.
    if (overflow_u64(significand, digit)) {
      return json::Number::from_float(parse_long_integer(positive, significand));
    }
    eat();
    significand = significand * 10 + digit;
  }
}

// Settles the kind once the integer part is known: a fraction or exponent forces a double,
// otherwise a non-negative value stays unsigned.
json::Number TextReader::parse_number(bool positive, std::uint64_t significand) {
  const auto p = peek_or_null();
  if (p == '.') return json::Number::from_float(parse_decimal(positive, significand, 0));
  if (p == 'e' || p == 'E') return json::Number::from_float(parse_exponent(positive, significand, 0));
  if (positive) return json::Number::from_unsigned(significand);
  // Whole negative numbers down to -2^63 stay integers; "-0" and anything
  // smaller become floating point.
  if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    return json::Number::from_float(-static_cast<double>(significand));
  }
  // 2^63 cannot be negated within int64, so the minimum is produced directly.
  if (significand == (std::uint64_t{1} << 63)) {
    return json::Number::from_signed(std::numeric_limits<std::int64_t>::min());
  }
  return json::Number::from_signed(-static_cast<std::int64_t>(significand));
}

// Each digit past the full significand only raises the exponent, so digits beyond about 19 are
// dropped from the value.
double TextReader::parse_long_integer(bool positive, std::uint64_t significand) {
  int exponent = 0;
  for (;;) {
    const auto p = peek_or_null();
    if (p >= '0' && p <= '9') {
      eat();
      ++exponent;
    } else if (p == '.') {
      return parse_decimal(positive, significand, exponent);
    } else if (p == 'e' || p == 'E') {
      return parse_exponent(positive, significand, exponent);
    } else {
      return f64_from_parts(positive, significand, exponent);
    }
  }
}

// Eats the ".", then folds fraction digits into the significand while lowering the exponent:
// "1.25" ends as 125 with exponent -2.
double TextReader::parse_decimal(bool positive, std::uint64_t significand, int exponent_before) {
  eat();
  int exponent_after = 0;
  for (;;) {
    const auto p = peek_or_null();
    if (p < '0' || p > '9') break;
    const std::uint64_t digit = p - '0';
    if (overflow_u64(significand, digit)) {
      return parse_decimal_overflow(positive, significand, exponent_before + exponent_after);
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after;
  }
  // No digit after the point: "1." fails as an invalid number if more text follows, or as EOF at
  // the end.
  if (exponent_after == 0) {
    if (peek()) throw peek_error(Code::InvalidNumber);
    throw peek_error(Code::EofWhileParsingValue);
  }
  const int exponent = exponent_before + exponent_after;
  const auto p = peek_or_null();
  if (p == 'e' || p == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

// Once the significand is full, further fraction digits are skipped and leave the exponent
// unchanged.
double TextReader::parse_decimal_overflow(bool positive, std::uint64_t significand, int exponent) {
  for (auto p = peek_or_null(); p >= '0' && p <= '9'; p = peek_or_null()) eat();
  const auto p = peek_or_null();
  if (p == 'e' || p == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

double TextReader::parse_exponent(bool positive, std::uint64_t significand, int starting_exp) {
  eat();
  bool positive_exp = true;
  const auto sign = peek_or_null();
  if (sign == '+') {
    eat();
  } else if (sign == '-') {
    eat();
    positive_exp = false;
  }
  const auto c = next();
  if (!c) throw error(Code::EofWhileParsingValue);
  if (*c < '0' || *c > '9') throw error(Code::InvalidNumber);
  int exp = *c - '0';
  for (;;) {
    const auto p = peek_or_null();
    if (p < '0' || p > '9') break;
    eat();
    const int digit = p - '0';
    // An exponent beyond int range goes to parse_exponent_overflow, which is told whether the
    // significand is zero so "0e99999999999" can still be read.
    if (overflow_i32(exp, digit)) return parse_exponent_overflow(positive, significand == 0, positive_exp);
    exp = exp * 10 + digit;
  }
  // Summed in long long and clamped to int, so a large starting exponent from skipped digits
  // cannot overflow.
  long long final_exp = positive_exp ? static_cast<long long>(starting_exp) + exp
                                     : static_cast<long long>(starting_exp) - exp;
  final_exp = std::clamp<long long>(final_exp, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return f64_from_parts(positive, significand, static_cast<int>(final_exp));
}

// A huge positive exponent with a nonzero significand is out of range; a huge negative exponent or
// a zero significand gives a zero carrying the number's sign.
double TextReader::parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exp) {
  if (!zero_significand && positive_exp) throw error(Code::NumberOutOfRange);
  for (auto p = peek_or_null(); p >= '0' && p <= '9'; p = peek_or_null()) eat();
  return positive ? 0.0 : -0.0;
}

// Scales in one step when the exponent magnitude is at most 308; a larger negative one divides by
// 1e308 and retries, so 1e-400 is divided by 1e308 and then by 1e92.
double TextReader::f64_from_parts(bool positive, std::uint64_t significand, int exponent) const {
  const auto& pow10 = pow10_table();
  double f = static_cast<double>(significand);
  for (;;) {
    const long long magnitude = exponent < 0 ? -static_cast<long long>(exponent) : exponent;
    if (magnitude < static_cast<long long>(pow10.size())) {
      const double pow = pow10[static_cast<std::size_t>(magnitude)];
      if (exponent >= 0) {
        f *= pow;
        // Overflow to infinity is reported as out of range instead of being returned.
        if (std::isinf(f)) throw error(Code::NumberOutOfRange);
      } else {
        f /= pow;
      }
      break;
    }
    if (f == 0.0) break;
    // A positive exponent beyond 308 with a nonzero significand cannot be finite.
    if (exponent >= 0) throw error(Code::NumberOutOfRange);
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

// Follows the same grammar as parse_integer but keeps no value, so digit runs of any length pass.
void TextReader::ignore_integer() {
  const auto c = next().value_or(0);
  if (c == '0') {
    const auto p = peek_or_null();
    if (p >= '0' && p <= '9') throw peek_error(Code::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    for (auto p = peek_or_null(); p >= '0' && p <= '9'; p = peek_or_null()) eat();
  } else {
    throw error(Code::InvalidNumber);
  }
  const auto p = peek_or_null();
  if (p == '.') {
    ignore_decimal();
  } else if (p == 'e' || p == 'E') {
    ignore_exponent();
  }
}

void TextReader::ignore_decimal() {
  eat();
  bool digit = false;
  for (auto p = peek_or_null(); p >= '0' && p <= '9'; p = peek_or_null()) {
    eat();
    digit = true;
  }
  // A point without digits after it is an invalid number, reported at the byte after the cursor.
  if (!digit) throw peek_error(Code::InvalidNumber);
  const auto p = peek_or_null();
  if (p == 'e' || p == 'E') ignore_exponent();
}

void TextReader::ignore_exponent() {
  eat();
  const auto sign = peek_or_null();
  if (sign == '+' || sign == '-') eat();
  const auto c = next().value_or(0);
  if (c < '0' || c > '9') throw error(Code::InvalidNumber);
  for (auto p = peek_or_null(); p >= '0' && p <= '9'; p = peek_or_null()) eat();
}

// --- skipping values ---------------------------------------------------------

void TextReader::ignore_value() {
  // `enclosing` is the container whose element was just skipped and `stack` holds the outer ones,
  // so nesting is limited by memory rather than by remaining_depth_.
  std::vector<std::uint8_t> stack;
  std::optional<std::uint8_t> enclosing;
  for (;;) {
    const auto p = parse_whitespace();
    if (!p) throw peek_error(Code::EofWhileParsingValue);
    std::optional<std::uint8_t> frame;
    switch (*p) {
      case 'n': eat(); parse_ident("ull"); break;
      case 't': eat(); parse_ident("rue"); break;
      case 'f': eat(); parse_ident("alse"); break;
      case '-': eat(); ignore_integer(); break;
      case '"': eat(); ignore_str(); break;
      case '[':
      case '{':
        if (enclosing) stack.push_back(*enclosing);
        enclosing.reset();
        eat();
        frame = *p;
        break;
      default:
        if (*p >= '0' && *p <= '9') {
          ignore_integer();
          break;
        }
        throw peek_error(Code::ExpectedSomeValue);
    }
    bool accept_comma = false;
    std::uint8_t current = 0;
    // After an opening bracket no comma is allowed yet; after a scalar or a closed container the
    // next byte must be a comma or the matching closing bracket.
    if (frame) {
      current = *frame;
    } else if (enclosing) {
      accept_comma = true;
      current = *enclosing;
      enclosing.reset();
    } else if (!stack.empty()) {
      accept_comma = true;
      current = stack.back();
      stack.pop_back();
    } else {
      return;
    }
    // Closing brackets may chain, one frame popped per bracket, until a comma, the next element or
    // the end of the outermost container is found.
    for (;;) {
      const auto q = parse_whitespace();
      if (q && *q == ',' && accept_comma) {
        eat();
        break;
      }
      const bool closes = q && ((*q == ']' && current == '[') || (*q == '}' && current == '{'));
      if (!closes) {
        if (q) {
          if (accept_comma) {
            throw peek_error(current == '[' ? Code::ExpectedListCommaOrEnd : Code::ExpectedObjectCommaOrEnd);
          }
          // Right after an opening bracket, anything that does not close it begins the first
          // element.
          break;
        }
        throw peek_error(current == '[' ? Code::EofWhileParsingList : Code::EofWhileParsingObject);
      }
      eat();
      if (stack.empty()) return;
      current = stack.back();
      stack.pop_back();
      accept_comma = true;
    }
    // Each object element begins with a string key and a colon, skipped here before its value.
    if (current == '{') {
      const auto k = parse_whitespace();
      if (!k) throw peek_error(Code::EofWhileParsingObject);
      if (*k != '"') throw peek_error(Code::KeyMustBeAString);
      eat();
      ignore_str();
      const auto colon = parse_whitespace();
      if (!colon) throw peek_error(Code::EofWhileParsingObject);
      if (*colon != ':') throw peek_error(Code::ExpectedColon);
      eat();
    }
    enclosing = current;
  }
}

// --- typed reads -------------------------------------------------------------

JsonError TextReader::peek_invalid_type(std::string_view expected) {
  JsonError err;
  const auto c = peek_or_null();
  switch (c) {
    case 'n': eat(); parse_ident("ull"); err = invalid_type("null", expected); break;
    case 't': eat(); parse_ident("rue"); err = invalid_type("boolean `true`", expected); break;
    case 'f': eat(); parse_ident("alse"); err = invalid_type("boolean `false`", expected); break;
    case '-': eat(); err = invalid_type(describe_number(parse_integer(false)), expected); break;
    case '"': {
      eat();
      const std::string s = parse_str();
      err = invalid_type(json::describe_string(s), expected);
      break;
    }
    case '[': err = invalid_type("sequence", expected); break;
    case '{': err = invalid_type("map", expected); break;
    default:
      if (c >= '0' && c <= '9') {
        err = invalid_type(describe_number(parse_integer(true)), expected);
        break;
      }
      return peek_error(Code::ExpectedSomeValue);
  }
  fix_position(err);
  return err;
}

bool TextReader::read_bool() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  if (*p == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (*p == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  throw peek_invalid_type("a boolean");
}

std::uint8_t TextReader::read_u8() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  json::Number n;
  if (*p == '-') {
    eat();
    n = parse_integer(false);
  } else if (*p >= '0' && *p <= '9') {
    n = parse_integer(true);
  } else {
    throw peek_invalid_type("u8");
  }
  // Integers out of range are invalid values while floats are invalid types: 300 gives invalid
  // value: integer `300`, expected u8.
  JsonError err;
  switch (n.kind) {
    case json::Number::Kind::Unsigned:
      if (n.u <= 255) return static_cast<std::uint8_t>(n.u);
      err = invalid_value(describe_number(n), "u8");
      break;
    case json::Number::Kind::Signed:
      if (n.i >= 0 && n.i <= 255) return static_cast<std::uint8_t>(n.i);
      err = invalid_value(describe_number(n), "u8");
      break;
    case json::Number::Kind::Float:
      err = invalid_type(describe_number(n), "u8");
      break;
  }
  fix_position(err);
  throw err;
}

std::string TextReader::read_string() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  if (*p != '"') throw peek_invalid_type("a string");
  eat();
  return parse_str();
}

std::optional<std::string> TextReader::read_optional_string() {
  const auto p = parse_whitespace();
  // null gives nullopt and anything else must be a string; at the end of input read_string reports
  // the EOF.
  if (p && *p == 'n') {
    eat();
    parse_ident("ull");
    return std::nullopt;
  }
  return read_string();
}

std::vector<std::string> TextReader::read_string_seq() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  if (*p != '[') throw peek_invalid_type("a sequence");
  // remaining_depth_ counts down per open container, and reaching zero stops before entering
  // another level.
  if (--remaining_depth_ == 0) throw peek_error(Code::RecursionLimitExceeded);
  eat();
  std::vector<std::string> out;
  std::optional<JsonError> failure;
  // An error inside the elements is held while the depth is restored and the closing bracket is
  // tried; the inner error is thrown in preference to a closing error.
  try {
    bool first = true;
    while (next_element(first)) out.push_back(read_string());
  } catch (JsonError& e) {
    failure = std::move(e);
  }
  ++remaining_depth_;
  std::optional<JsonError> closing;
  try {
    end_seq();
  } catch (JsonError& e) {
    closing = std::move(e);
  }
  if (failure) {
    fix_position(*failure);
    throw *failure;
  }
  if (closing) throw *closing;
  return out;
}

json::Value TextReader::read_any() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  switch (*p) {
    case 'n': eat(); parse_ident("ull"); return json::Value(nullptr);
    case 't': eat(); parse_ident("rue"); return json::Value(true);
    case 'f': eat(); parse_ident("alse"); return json::Value(false);
    case '-': eat(); return json::Value(parse_integer(false));
    case '"': eat(); return json::Value(parse_str());
    case '[':
    case '{': {
      // Depth is decremented before the bracket is consumed, so a too-deep container is reported
      // at its opening bracket.
      if (--remaining_depth_ == 0) throw peek_error(Code::RecursionLimitExceeded);
      eat();
      json::Value result;
      std::optional<JsonError> failure;
      try {
        bool first = true;
        if (*p == '[') {
          json::Array items;
          while (next_element(first)) items.push_back(read_any());
          result = json::Value(std::move(items));
        } else {
          json::Object members;
          while (auto key = next_key(first)) {
            parse_object_colon();
            json::Value v = read_any();
            // Members are kept sorted by key; a repeated key takes the last value.
            auto pos = std::lower_bound(members.begin(), members.end(), *key,
                                        [](const auto& m, const std::string& k) { return m.first < k; });
            if (pos != members.end() && pos->first == *key) {
              pos->second = std::move(v);
            } else {
              members.emplace(pos, std::move(*key), std::move(v));
            }
          }
          result = json::Value(std::move(members));
        }
      } catch (JsonError& e) {
        failure = std::move(e);
      }
      ++remaining_depth_;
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
      return result;
    }
    default:
      if (*p >= '0' && *p <= '9') return json::Value(parse_integer(true));
      throw peek_error(Code::ExpectedSomeValue);
  }
}

// Only whitespace may follow the top-level value.
void TextReader::end() {
  if (parse_whitespace()) throw peek_error(Code::TrailingCharacters);
}

// --- containers --------------------------------------------------------------

std::optional<std::string> TextReader::next_key(bool& first) {
  auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingObject);
  if (*p == '}') return std::nullopt;
  if (*p == ',' && !first) {
    eat();
    p = parse_whitespace();
  } else {
    if (!first) throw peek_error(Code::ExpectedObjectCommaOrEnd);
    first = false;
  }
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  if (*p == '"') {
    eat();
    return parse_str();
  }
  if (*p == '}') throw peek_error(Code::TrailingComma);
  throw peek_error(Code::KeyMustBeAString);
}

void TextReader::parse_object_colon() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingObject);
  if (*p != ':') throw peek_error(Code::ExpectedColon);
  eat();
}

// The same comma rules as next_key, for list elements closed by "]".
bool TextReader::next_element(bool& first) {
  auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingList);
  if (*p == ']') return false;
  if (*p == ',' && !first) {
    eat();
    p = parse_whitespace();
  } else {
    if (!first) throw peek_error(Code::ExpectedListCommaOrEnd);
    first = false;
  }
  if (!p) throw peek_error(Code::EofWhileParsingValue);
  if (*p == ']') throw peek_error(Code::TrailingComma);
  return true;
}

void TextReader::end_seq() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingList);
  if (*p == ']') {
    eat();
    return;
  }
  // After a comma, "]" means a trailing comma and anything else is trailing characters.
  if (*p == ',') {
    eat();
    const auto q = parse_whitespace();
    if (q && *q == ']') throw peek_error(Code::TrailingComma);
    throw peek_error(Code::TrailingCharacters);
  }
  throw peek_error(Code::TrailingCharacters);
}

void TextReader::end_map() {
  const auto p = parse_whitespace();
  if (!p) throw peek_error(Code::EofWhileParsingObject);
  if (*p == '}') {
    eat();
    return;
  }
  // Any comma still present here is reported as a trailing comma, and any other byte as trailing
  // characters.
  if (*p == ',') throw peek_error(Code::TrailingComma);
  throw peek_error(Code::TrailingCharacters);
}

}  // namespace velmor::prefs::detail
