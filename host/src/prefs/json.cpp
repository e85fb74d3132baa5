/*
 * Turns JSON values into compact text and into the short descriptions used in error texts, and
 * parses text into values through detail::TextReader. write walks a value recursively, sending
 * strings to append_string and floats to write_number, which reuses describe_float's layout
 * without its wording. describe picks a wording per kind: floats go to describe_float, which lays
 * out the shortest round-trip digits, and strings go to describe_string, which walks code points
 * with next_code_point and escapes some of them.
 */
#include "prefs/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "prefs/detail/escaped_code_points.hpp"
#include "prefs/detail/json_text.hpp"

namespace velmor::prefs::json {

// Scans the members in stored order and returns the first whose key matches. A non-object gives
// nullptr instead of throwing, and the pointer stays valid only while this value lives.
const Value* Value::find(std::string_view key) const {
  if (kind() != Kind::Object) return nullptr;
  for (const auto& m : as_object()) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

// Reader errors are thrown as detail::JsonError from read_any or end and come back as a failed
// Result carrying the error's text; any other exception passes through.
Result<Value> parse_value(std::string_view text) {
  detail::TextReader reader(text);
  try {
    Value v = reader.read_any();
    reader.end();
    return Result<Value>::ok(std::move(v));
  } catch (const detail::JsonError& e) {
    return Result<Value>::fail(e.text());
  }
}

namespace {

void write_number(std::string& out, const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: out += std::to_string(n.u); return;
    case Number::Kind::Signed: out += std::to_string(n.i); return;
    case Number::Kind::Float: break;
  }
  // NaN and the infinities have no JSON form, so they are written as null.
  if (!std::isfinite(n.f)) {
    out += "null";
    return;
  }
  // Example: 1234.5 is described as "floating point `1234.5`", and only 1234.5 remains after the
  // cuts.
  out += describe_float(n.f).substr(16);  // strip "floating point `"
  out.pop_back();                         // and the closing backtick
}

// No whitespace is emitted; elements and members go out in stored order with a comma before each
// one but the first.
void write(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::Number: write_number(out, v.as_number()); return;
    case Value::Kind::String: append_string(out, v.as_string()); return;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write(out, e);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& m : v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, m.first);
        out.push_back(':');
        write(out, m.second);
      }
      out.push_back('}');
      return;
    }
  }
}

// Decodes one UTF-8 sequence at s[i] (input known to be valid or not); returns
// the code point and advances i. Invalid bytes come back as themselves.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  // The lead byte alone sets the length: 1 for 0xxxxxxx, 2 for 110xxxxx, 3 for 1110xxxx, 4 for
  // 11110xxx, and 1 for anything else; continuation bytes are not checked. Example: C3 A9 gives
  // (0x03 << 6) | 0x29 = 0xE9.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the input falls back to one byte, so nothing past s is read.
  if (i + len > s.size()) len = 1;
  std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}


}  // namespace

std::string write_value(const Value& value) {
  std::string out;
  write(out, value);
  return out;
}

void append_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Works byte by byte, so bytes from 0x80 up, including each byte of a multi-byte sequence, are
  // copied unchanged.
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string describe_float(double d) {
  std::string body;
  if (std::isnan(d)) {
    body = "NaN";
  } else if (std::isinf(d)) {
    body = d < 0 ? "-inf" : "inf";
  } else if (d == 0.0) {
    body = std::signbit(d) ? "-0.0" : "0.0";
  } else {
    // Shortest round-trip digits, laid out the way the error texts show them:
    // plain decimals for magnitudes from 1e-5 to 1e16, exponent form beyond.
    char buf[64];
    // Scientific form gives the shortest digits that read back to the same double, for example
    // "1.2345e+03" for 1234.5; fabs drops the sign, which is added separately below.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
      if (c != '.') digits.push_back(c);
    }
    const int sci_exp = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    const int length = static_cast<int>(digits.size());
    const int kk = sci_exp + 1;  // 10^(kk-1) <= |d| < 10^kk
    // k counts the zeros after the last digit before the point: for 1234.5, digits is "12345", kk
    // is 4 and k is -1, so the next branch splits the digits after 4 of them; 100 gives digits
    // "1", kk 3, k 2 and "100.0".
    const int k = kk - length;
    if (d < 0) body.push_back('-');
    if (k >= 0 && kk <= 16) {
      body += digits;
      body.append(static_cast<std::size_t>(k), '0');
      body += ".0";
    } else if (kk > 0 && kk <= 16) {
      body += digits.substr(0, static_cast<std::size_t>(kk));
      body.push_back('.');
      body += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
      body += "0.";
      body.append(static_cast<std::size_t>(-kk), '0');
      body += digits;
    } else {
      body.push_back(digits[0]);
      if (length > 1) {
        body.push_back('.');
        body += digits.substr(1);
      }
      body.push_back('e');
      body += std::to_string(kk - 1);
    }
  }
  return "floating point `" + body + "`";
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  std::size_t i = 0;
  // Each case's continue moves to the next code point and skips the copy below.
  while (i < s.size()) {
    const std::size_t start = i;
    const std::uint32_t cp = next_code_point(s, i);
    switch (cp) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (detail::shown_as_escape(static_cast<char32_t>(cp))) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

// Integers show their exact decimal value; arrays and objects are named by kind only.
std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Number: {
      const Number& n = value.as_number();
      if (n.kind == Number::Kind::Unsigned) return "integer `" + std::to_string(n.u) + "`";
      if (n.kind == Number::Kind::Signed) return "integer `" + std::to_string(n.i) + "`";
      return describe_float(n.f);
    }
    case Value::Kind::String: return describe_string(value.as_string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "map";
}

}  // namespace velmor::prefs::json
