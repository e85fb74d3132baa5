// libFuzzer target: record readers (text and parsed value) and the Base64
// decoder. Checks that nothing crashes, that every accepted input reads back
// the same after writing, and that every error has its documented form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "prefs/auth_preferences.hpp"
#include "prefs/base64.hpp"
#include "prefs/json.hpp"
#include "prefs/settings.hpp"

namespace {

using namespace velmor::prefs;

// Printing the detail and then aborting makes libFuzzer record the current input as a crash.
[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// An empty string is not all digits, so every number taken from an error text must have at least
// one digit.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<message> at line <l> column <c>" with l >= 1.
std::string_view strip_position(std::string_view e) {
  const auto at = e.rfind(" at line ");
  if (at == std::string_view::npos) fail("error without position", e);
  // Nine characters skip " at line ", and eight skip " column " below.
  const std::string_view pos = e.substr(at + 9);
  const auto col = pos.find(" column ");
  if (col == std::string_view::npos || !all_digits(pos.substr(0, col)) || pos.substr(0, col) == "0" ||
      !all_digits(pos.substr(col + 8))) {
    fail("bad position", e);
  }
  return e.substr(0, at);
}

void check_message(std::string_view m) {
  // Parse-level errors must match one of these texts exactly once the position is removed.
  static const char* kExact[] = {
      "EOF while parsing a list", "EOF while parsing an object", "EOF while parsing a string",
      "EOF while parsing a value", "expected `:`", "expected `,` or `]`", "expected `,` or `}`",
      "expected ident", "expected value", "invalid escape", "invalid number", "number out of range",
      "invalid unicode code point", "control character (\\u0000-\\u001F) found while parsing a string",
      "key must be a string", "lone leading surrogate in hex escape", "trailing comma", "trailing characters",
      "unexpected end of hex escape", "recursion limit exceeded"};
  for (const char* k : kExact) {
    if (m == k) return;
  }
  // Record errors start with one of these; all but duplicate and missing fields must also say what
  // was expected, as in "invalid value: integer `256`, expected u8".
  static const char* kPrefixes[] = {"duplicate field `", "missing field `", "invalid length ", "invalid type: ",
                                    "invalid value: "};
  for (const char* p : kPrefixes) {
    if (starts_with(m, p)) {
      if (m.find(", expected ") == std::string_view::npos && !starts_with(m, "duplicate") &&
          !starts_with(m, "missing")) {
        fail("record error without expectation", m);
      }
      return;
    }
  }
  fail("unknown error text", m);
}

template <class T, class ReadText, class ReadValue, class WriteCompact>
void check_record(std::string_view text, ReadText read_text, ReadValue read_value, WriteCompact write) {
  auto from_text = read_text(text);
  if (!from_text) {
    check_message(strip_position(from_text.error()));
  } else {
    // A record read from text is whole: written and read again it is the same.
    auto again = read_text(write(from_text.value()));
    if (!again || !(again.value() == from_text.value())) fail("round trip", text);
  }
  // The same text also goes through the parsed-value path so the two readers can be compared.
  auto parsed = json::parse_value(text);
  if (!parsed) {
    check_message(strip_position(parsed.error()));
    return;
  }
  auto from_value = read_value(parsed.value());
  if (!from_value) {
    // Errors from a reader of parsed values have no position, so nothing is stripped.
    check_message(from_value.error());
    // Only this direction fails. The text reader may reject what the value reader accepts: a
    // repeated key is a duplicate-field error in text, but the parsed object just keeps the last
    // value.
    if (from_text) fail("value reader rejects what text reader accepts", text);
    return;
  }
  if (from_text && !(from_value.value() == from_text.value())) fail("readers disagree", text);
}

void check_base64(std::string_view text) {
  auto r = base64_decode(text);
  if (r) {
    // Strict: only the canonical text of the bytes is accepted.
    if (base64_encode(r.value()) != text) fail("non-canonical base64 accepted", text);
    return;
  }
  const std::string& e = r.error();
  // Besides these two fixed texts, an error must read "Invalid byte N, offset M." or "Invalid last
  // symbol N, offset M.", with N the decimal value of the byte at offset M of the input.
  if (e == "Encoded text cannot have a 6-bit remainder." || e == "Invalid padding") return;
  for (std::string_view p : {std::string_view("Invalid byte "), std::string_view("Invalid last symbol ")}) {
    if (!starts_with(e, p)) continue;
    std::string_view rest = std::string_view(e).substr(p.size());
    const auto comma = rest.find(", offset ");
    // After ", offset " (9 characters) the rest up to the final period must be digits; size minus
    // comma minus 10 drops both that prefix and the period.
    if (comma != std::string_view::npos && all_digits(rest.substr(0, comma)) && rest.back() == '.' &&
        all_digits(rest.substr(comma + 9, rest.size() - comma - 10))) {
      const std::size_t offset = std::strtoull(std::string(rest.substr(comma + 9)).c_str(), nullptr, 10);
      const unsigned byte = static_cast<unsigned>(std::strtoul(std::string(rest.substr(0, comma)).c_str(), nullptr, 10));
      // The reported byte must be the one actually found at the reported offset: "Invalid byte 33,
      // offset 2." needs text[2] to be '!'.
      if (offset >= text.size() || static_cast<unsigned char>(text[offset]) != byte) fail("wrong offset", e);
      return;
    }
  }
  fail("unknown base64 error", e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty input has no selector byte, so it returns before data[0] is read.
  if (size == 0) return 0;
  // The first byte picks the target and the rest is the text. A selector of 11 gives 11 % 6 = 5,
  // which goes to the Base64 decoder.
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      check_record<AppSettings>(text, read_app_settings_json, read_app_settings_value, write_app_settings_pretty);
      break;
    case 1:
      check_record<NotificationSettings>(text, read_notification_settings_json, read_notification_settings_value,
                                         write_notification_settings_json);
      break;
    case 2:
      check_record<StartupSettings>(text, read_startup_settings_json, read_startup_settings_value,
                                    write_startup_settings_json);
      break;
    case 3:
      check_record<FileSettings>(text, read_file_settings_json, read_file_settings_value, write_file_settings_json);
      break;
    case 4:
      check_record<AuthPreferences>(text, read_auth_preferences_json, read_auth_preferences_value,
                                    write_auth_preferences_pretty);
      break;
    default:
      check_base64(text);
      break;
  }
  return 0;
}
