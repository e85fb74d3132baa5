// Settings records: the written forms and the reader's rules and error texts.
#include <gtest/gtest.h>

#include <string>

#include "prefs/settings.hpp"

namespace velmor::prefs {
namespace {

// Sections and fields are written in declaration order, not sorted; compare json::write_value in
// ReadsTheValues, which sorts keys.
constexpr const char* kDefaultCompact =
    R"({"notifications":{"enabled":true,"soundEnabled":true,"soundVolume":80,"desktopAlerts":true},)"
    R"("startup":{"autoLaunch":false,"startMinimized":false},"files":{"downloadLocation":"","autoAcceptFrom":[]}})";

// The pretty form indents by two spaces, separates keys from values with ": ", writes an empty
// list as [] and ends without a newline.
constexpr const char* kDefaultPretty =
    "{\n"
    "  \"notifications\": {\n"
    "    \"enabled\": true,\n"
    "    \"soundEnabled\": true,\n"
    "    \"soundVolume\": 80,\n"
    "    \"desktopAlerts\": true\n"
    "  },\n"
    "  \"startup\": {\n"
    "    \"autoLaunch\": false,\n"
    "    \"startMinimized\": false\n"
    "  },\n"
    "  \"files\": {\n"
    "    \"downloadLocation\": \"\",\n"
    "    \"autoAcceptFrom\": []\n"
    "  }\n"
    "}";

TEST(SettingsWriters, DefaultRecordCompactAndPretty) {
  // A default-constructed AppSettings holds the values these texts show, such as volume 80 and an
  // empty download location.
  const AppSettings defaults;
  EXPECT_EQ(write_app_settings_json(defaults), kDefaultCompact);
  EXPECT_EQ(write_app_settings_pretty(defaults), kDefaultPretty);
  // Each section writer produces the same object that appears inside the full record.
  EXPECT_EQ(write_startup_settings_json(defaults.startup), R"({"autoLaunch":false,"startMinimized":false})");
  EXPECT_EQ(write_file_settings_json(defaults.files), R"({"downloadLocation":"","autoAcceptFrom":[]})");
  EXPECT_EQ(write_notification_settings_json(defaults.notifications),
            R"({"enabled":true,"soundEnabled":true,"soundVolume":80,"desktopAlerts":true})");
}

TEST(SettingsWriters, PrettyListOneElementPerLine) {
  AppSettings s;
  s.files.auto_accept_from = {"a", "b"};
  const std::string text = write_app_settings_pretty(s);
  // A non-empty list puts each element on its own line, two spaces deeper than its key.
  EXPECT_NE(text.find("    \"autoAcceptFrom\": [\n      \"a\",\n      \"b\"\n    ]\n  }\n}"), std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');
}

TEST(SettingsWriters, EscapingAndRoundTrip) {
  AppSettings s;
  // The aggregate order is enabled, soundEnabled, soundVolume, desktopAlerts; 255 is the largest
  // value the volume field accepts.
  s.notifications = {false, true, 255, false};
  s.startup = {true, true};
  // Backslash, quote, tab and the 0x01 control byte need escapes; the slash and non-ASCII text are
  // written as they are.
  s.files.download_location = "C:\\Users\\me/Downloads \"x\"\t\x01 é";
  s.files.auto_accept_from = {"alice@example.com", "\xF0\x9F\x98\x80"};
  const std::string compact = write_file_settings_json(s.files);
  EXPECT_NE(compact.find(R"("C:\\Users\\me/Downloads \"x\"\t\u0001 é")"), std::string::npos) << compact;
  // Both written forms must read back to a record equal to the original.
  for (const std::string& text : {write_app_settings_json(s), write_app_settings_pretty(s)}) {
    auto back = read_app_settings_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), s);
  }
}

TEST(SettingsReader, ObjectFormAnyOrderUnknownKeysSkipped) {
  // Whitespace around the record, any member order and unknown keys are accepted. The key
  // "unknown" appears twice without a duplicate error. Its value 1e999 is skipped without the
  // out-of-range error that 1e400 gets as a soundVolume.
  auto r = read_app_settings_json(
      " \r\n\t{\"files\":{\"autoAcceptFrom\":[\"x\"],\"extra\":{\"deep\":[1,-2.5e3,{\"a\":null}]},"
      "\"downloadLocation\":\"d\"},\"unknown\":1e999,\"startup\":{\"startMinimized\":true,\"autoLaunch\":false},"
      "\"notifications\":{\"desktopAlerts\":false,\"soundVolume\":0,\"soundEnabled\":false,\"enabled\":true},"
      "\"unknown\":[]}\n");
  ASSERT_TRUE(r) << r.error();
  AppSettings want;
  want.notifications = {true, false, 0, false};
  want.startup = {false, true};
  want.files = {"d", {"x"}};
  // want is filled in aggregate order, so {"d", {"x"}} is the download location followed by the
  // accept list.
  EXPECT_EQ(r.value(), want);
}

TEST(SettingsReader, ArrayFormReadsDefaults) {
  // The array form lists a record's fields by position in declaration order; nested sections may
  // be arrays too.
  auto r = read_app_settings_json(R"([[true,true,80,true],[false,false],["",[]]])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), AppSettings{});
  // Forms may be mixed by level.
  auto mixed = read_app_settings_json(
      R"({"notifications":[true,true,80,true],"startup":{"autoLaunch":false,"startMinimized":false},"files":["",[]]})");
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(mixed.value(), AppSettings{});
}

TEST(SettingsReader, MissingFieldNamesFirstUnseenOfTheObjectThatClosesFirst) {
  const std::string pretty_without_alerts_and_files =
      "{\n"
      "  \"notifications\": {\n"
      "    \"enabled\": true,\n"
      "    \"soundEnabled\": true,\n"
      "    \"soundVolume\": 80\n"
      "  },\n"
      "  \"startup\": {\n"
      "    \"autoLaunch\": false,\n"
      "    \"startMinimized\": false\n"
      "  }\n"
      "}";
  auto r = read_app_settings_json(pretty_without_alerts_and_files);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "missing field `desktopAlerts` at line 6 column 3");
}

// One table row: name becomes the test suffix, read is one of the adapters below, and error is the
// exact expected text or "ok".
struct ErrorCase {
  const char* name;
  std::string (*read)(const std::string&);
  std::string input;
  std::string error;
};
// Lets gtest print a failing case as its input text.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.input; }

// Each adapter turns a reader's result into "ok" or its error text, so one table covers all four
// readers.
std::string app(const std::string& t) {
  auto r = read_app_settings_json(t);
  return r ? "ok" : r.error();
}
std::string notif(const std::string& t) {
  auto r = read_notification_settings_json(t);
  return r ? "ok" : r.error();
}
std::string startup(const std::string& t) {
  auto r = read_startup_settings_json(t);
  return r ? "ok" : r.error();
}
std::string files(const std::string& t) {
  auto r = read_file_settings_json(t);
  return r ? "ok" : r.error();
}

// Wraps a token as the soundVolume value. The token starts at column 51, and errors on it report
// the column of its last character, so "256" gives 53 and "-1" gives 52.
std::string volume(const std::string& token) {
  return R"({"enabled":true,"soundEnabled":true,"soundVolume":)" + token + R"(,"desktopAlerts":true})";
}

// A duplicate key is reported at its closing quote, before its value is read, so the empty second
// startup yields no missing-field error. A missing field is reported at the brace that closes its
// object. Only the first error of a read is given, as missing_in_section shows.
class SettingsReaderErrors : public ::testing::TestWithParam<ErrorCase> {};

// A short array fails at its closing bracket and names the expected element count. An extra
// element is reported as trailing characters at that element, or as a trailing comma at the
// bracket if nothing follows the comma.
TEST_P(SettingsReaderErrors, ExactText) {
  const ErrorCase& c = GetParam();
  // The volume field takes integers 0 to 255. Inputs -0, fractions, exponents and integers past
  // 2^64 - 1 are floats and fail as an invalid type, while -1 and 256 are integers out of range
  // and fail as an invalid value.
  EXPECT_EQ(c.read(c.input), c.error) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsReaderErrors,
    ::testing::Values(
        ErrorCase{"duplicate_section", app,
                  R"({"startup":{"autoLaunch":false,"startMinimized":false},"startup":{}})",
                  "duplicate field `startup` at line 1 column 64"},
        ErrorCase{"duplicate_flag", startup, R"({"autoLaunch":true,"autoLaunch":true,"startMinimized":false})",
                  "duplicate field `autoLaunch` at line 1 column 31"},
        ErrorCase{"missing_in_section", app,
                  R"({"notifications":{"enabled":true,"soundEnabled":true,"soundVolume":80},"startup":{}})",
                  "missing field `desktopAlerts` at line 1 column 70"},
        ErrorCase{"missing_section", app,
                  R"({"notifications":{"enabled":true,"soundEnabled":true,"soundVolume":80,"desktopAlerts":true}})",
                  "missing field `startup` at line 1 column 92"},
        ErrorCase{"missing_in_empty", startup, "{ }", "missing field `autoLaunch` at line 1 column 3"},
        ErrorCase{"short_array", app, R"([[true,true,80,true],[false,false]])",
                  "invalid length 2, expected struct AppSettings with 3 elements at line 1 column 35"},
        ErrorCase{"short_notifications", notif, "[true,true]",
                  "invalid length 2, expected struct NotificationSettings with 4 elements at line 1 column 11"},
        ErrorCase{"empty_startup", startup, "[]",
                  "invalid length 0, expected struct StartupSettings with 2 elements at line 1 column 2"},
        ErrorCase{"short_files", files, "[\"\"]",
                  "invalid length 1, expected struct FileSettings with 2 elements at line 1 column 4"},
        ErrorCase{"long_array", startup, "[false,false,1]", "trailing characters at line 1 column 14"},
        ErrorCase{"long_array_trailing_comma", startup, "[false,false,]", "trailing comma at line 1 column 14"},
        ErrorCase{"u8_255", notif, volume("255"), "ok"},
        ErrorCase{"u8_0", notif, volume("0"), "ok"},
        ErrorCase{"u8_256", notif, volume("256"), "invalid value: integer `256`, expected u8 at line 1 column 53"},
        ErrorCase{"u8_minus_one", notif, volume("-1"),
                  "invalid value: integer `-1`, expected u8 at line 1 column 52"},
        ErrorCase{"u8_fraction", notif, volume("80.5"),
                  "invalid type: floating point `80.5`, expected u8 at line 1 column 54"},
        ErrorCase{"u8_exponent", notif, volume("1e2"),
                  "invalid type: floating point `100.0`, expected u8 at line 1 column 53"},
        ErrorCase{"u8_minus_zero", notif, volume("-0"),
                  "invalid type: floating point `-0.0`, expected u8 at line 1 column 52"},
        ErrorCase{"u8_huge", notif, volume("18446744073709551616"),
                  "invalid type: floating point `1.8446744073709552e19`, expected u8 at line 1 column 70"},
        ErrorCase{"u8_string", notif, volume("\"80\""),
                  "invalid type: string \"80\", expected u8 at line 1 column 54"},
        ErrorCase{"u8_null", notif, volume("null"), "invalid type: null, expected u8 at line 1 column 54"},
        ErrorCase{"bool_integer", startup, R"({"autoLaunch":1,"startMinimized":false})",
                  "invalid type: integer `1`, expected a boolean at line 1 column 15"},
        ErrorCase{"bool_sequence", startup, R"({"autoLaunch":[true],"startMinimized":false})",
                  "invalid type: sequence, expected a boolean at line 1 column 14"},
        ErrorCase{"bool_map", startup, R"({"autoLaunch": {},"startMinimized":false})",
                  "invalid type: map, expected a boolean at line 1 column 15"},
        ErrorCase{"bool_string", startup, R"({"autoLaunch":"true","startMinimized":false})",
                  "invalid type: string \"true\", expected a boolean at line 1 column 20"},
        ErrorCase{"string_integer", files, R"({"downloadLocation":5,"autoAcceptFrom":[]})",
                  "invalid type: integer `5`, expected a string at line 1 column 21"},
        ErrorCase{"string_null", files, R"({"downloadLocation":null,"autoAcceptFrom":[]})",
                  "invalid type: null, expected a string at line 1 column 24"},
        ErrorCase{"sequence_string", files, R"({"downloadLocation":"","autoAcceptFrom":"a"})",
                  "invalid type: string \"a\", expected a sequence at line 1 column 43"},
        ErrorCase{"sequence_element", files, R"({"downloadLocation":"","autoAcceptFrom":["a",1]})",
                  "invalid type: integer `1`, expected a string at line 1 column 46"},
        ErrorCase{"record_boolean", app, "true", "invalid type: boolean `true`, expected struct AppSettings at line 1 column 4"},
        ErrorCase{"record_string", app, "\"x\\n\"",
                  "invalid type: string \"x\\n\", expected struct AppSettings at line 1 column 5"},
        ErrorCase{"record_null", startup, "null", "invalid type: null, expected struct StartupSettings at line 1 column 4"},
        ErrorCase{"record_integer", files, "5", "invalid type: integer `5`, expected struct FileSettings at line 1 column 1"},
        ErrorCase{"section_float", app, R"({"notifications":0.5})",
                  "invalid type: floating point `0.5`, expected struct NotificationSettings at line 1 column 20"},
        ErrorCase{"trailing", startup, R"({"autoLaunch":false,"startMinimized":false} x)",
                  "trailing characters at line 1 column 45"},
        ErrorCase{"empty", app, "", "EOF while parsing a value at line 1 column 0"},
        ErrorCase{"blank_lines", app, "\n\n", "EOF while parsing a value at line 3 column 0"},
        ErrorCase{"open_brace", app, "{", "EOF while parsing an object at line 1 column 1"},
        ErrorCase{"not_json", app, "not json", "expected ident at line 1 column 2"},
        ErrorCase{"garbage", app, "hello", "expected value at line 1 column 1"},
        ErrorCase{"no_colon", startup, R"({"autoLaunch" false})", "expected `:` at line 1 column 15"},
        ErrorCase{"trailing_comma", startup, R"({"autoLaunch":false,})", "trailing comma at line 1 column 21"},
        ErrorCase{"no_comma", startup, R"({"autoLaunch":false "x":1})", "expected `,` or `}` at line 1 column 21"},
        ErrorCase{"key_not_string", startup, "{1:2}", "key must be a string at line 1 column 2"},
        ErrorCase{"unterminated_string", files, "{\"downloadLocation\":\"abc", "EOF while parsing a string at line 1 column 24"},
        ErrorCase{"control_char", files, "{\"downloadLocation\":\"a\nb\"}",
                  "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        ErrorCase{"bad_escape", files, R"({"downloadLocation":"\x"})", "invalid escape at line 1 column 23"},
        ErrorCase{"lone_surrogate", files, R"({"downloadLocation":"\udc00"})",
                  "lone leading surrogate in hex escape at line 1 column 27"},
        ErrorCase{"unpaired_surrogate", files, R"({"downloadLocation":"\ud800x"})",
                  "unexpected end of hex escape at line 1 column 28"},
        ErrorCase{"ignored_bad_value", startup, R"({"x":[1,}],"autoLaunch":true,"startMinimized":true})",
                  "expected value at line 1 column 9"},
        ErrorCase{"ignored_control_char", startup, "{\"x\":\"a\tb\"}", 
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
        ErrorCase{"ignored_eof", startup, R"({"x":{"a":[)", "EOF while parsing a list at line 1 column 11"},
        ErrorCase{"leading_zero", notif, volume("08"), "invalid number at line 1 column 52"},
        ErrorCase{"lone_minus", notif, volume("-"), "invalid number at line 1 column 52"},
        ErrorCase{"bare_fraction", notif, volume("1."), "invalid number at line 1 column 53"},
        ErrorCase{"huge_exponent", notif, volume("1e400"), "number out of range at line 1 column 55"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(SettingsReader, EscapesDecode) {
  auto r = read_file_settings_json(
      R"({"downloadLocation":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","autoAcceptFrom":["\u0041"]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value().download_location, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(r.value().auto_accept_from, std::vector<std::string>{"A"});
}

// --- parsed values -----------------------------------------------------------

std::string from_value(Result<json::Value> (*parse)(std::string_view), const std::string& text,
                       std::string (*read)(const json::Value&)) {
  // Parse failures get a "parse: " prefix so they cannot be mistaken for reader errors, which
  // carry no position.
  auto v = parse(text);
  if (!v) return "parse: " + v.error();
  return read(v.value());
}

// These adapters mirror the text adapters above, for the readers of parsed values.
std::string value_app(const json::Value& v) {
  auto r = read_app_settings_value(v);
  return r ? "ok" : r.error();
}
std::string value_notif(const json::Value& v) {
  auto r = read_notification_settings_value(v);
  return r ? "ok" : r.error();
}
std::string value_startup(const json::Value& v) {
  auto r = read_startup_settings_value(v);
  return r ? "ok" : r.error();
}
std::string value_files(const json::Value& v) {
  auto r = read_file_settings_value(v);
  return r ? "ok" : r.error();
}

// Same shape as ErrorCase, but read takes an already parsed value.
struct ValueCase {
  const char* name;
  std::string (*read)(const json::Value&);
  std::string input;
  std::string error;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.input; }

class SettingsValueReader : public ::testing::TestWithParam<ValueCase> {};

// A missing field names the first declared field not seen. A long array gives a fixed length
// message instead of trailing characters. With repeated keys the parsed object keeps only the last
// value, so the first value 1 is never checked.
TEST_P(SettingsValueReader, ExactText) {
  const ValueCase& c = GetParam();
  EXPECT_EQ(from_value(json::parse_value, c.input, c.read), c.error) << c.input;
}

// In nested_section all three sections are empty arrays, and files fails first because it sorts
// first among the keys, even though it is declared last.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsValueReader,
    ::testing::Values(
        ValueCase{"default_object", value_app, kDefaultCompact, "ok"},
        ValueCase{"default_array", value_app, R"([[true,true,80,true],[false,false],["",[]]])", "ok"},
        ValueCase{"unknown_keys", value_startup, R"({"autoLaunch":true,"x":[1],"startMinimized":false})", "ok"},
        ValueCase{"missing", value_startup, R"({"autoLaunch":true})", "missing field `startMinimized`"},
        ValueCase{"missing_first_declared", value_notif, R"({"soundVolume":1})", "missing field `enabled`"},
        ValueCase{"short_array", value_startup, "[true]",
                  "invalid length 1, expected struct StartupSettings with 2 elements"},
        ValueCase{"long_array", value_startup, "[true,false,1]", "invalid length 3, expected fewer elements in array"},
        ValueCase{"record_string", value_files, R"("x")", "invalid type: string \"x\", expected struct FileSettings"},
        ValueCase{"record_null", value_app, "null", "invalid type: null, expected struct AppSettings"},
        ValueCase{"u8_256", value_notif, volume("256"), "invalid value: integer `256`, expected u8"},
        ValueCase{"u8_minus_one", value_notif, volume("-1"), "invalid value: integer `-1`, expected u8"},
        ValueCase{"u8_fraction", value_notif, volume("80.5"), "invalid type: floating point `80.5`, expected u8"},
        ValueCase{"u8_bool", value_notif, volume("true"), "invalid type: boolean `true`, expected u8"},
        ValueCase{"bool_string", value_startup, R"({"autoLaunch":"yes","startMinimized":false})",
                  "invalid type: string \"yes\", expected a boolean"},
        ValueCase{"sequence_map", value_files, R"({"downloadLocation":"","autoAcceptFrom":{}})",
                  "invalid type: map, expected a sequence"},
        ValueCase{"element_null", value_files, R"({"downloadLocation":"","autoAcceptFrom":[null]})",
                  "invalid type: null, expected a string"},
        // Members are met in key order: "files" before "notifications".
        ValueCase{"key_order", value_app, R"({"notifications":{},"files":{"downloadLocation":""}})",
                  "missing field `autoAcceptFrom`"},
        ValueCase{"nested_section", value_app, R"({"notifications":[],"startup":[],"files":[]})",
                  "invalid length 0, expected struct FileSettings with 2 elements"},
        // A parsed object keeps the last of two equal keys.
        ValueCase{"repeated_key", value_startup, R"({"autoLaunch":1,"autoLaunch":true,"startMinimized":false})",
                  "ok"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(SettingsValueReader, ReadsTheValues) {
  auto v = json::parse_value(R"({"downloadLocation":"C:\\d","autoAcceptFrom":["a","b"]})");
  ASSERT_TRUE(v) << v.error();
  auto r = read_file_settings_value(v.value());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), (FileSettings{"C:\\d", {"a", "b"}}));
  // The parsed value writes its keys sorted, while the record writer keeps declaration order, so
  // the two texts differ only in member order.
  EXPECT_EQ(json::write_value(v.value()), R"({"autoAcceptFrom":["a","b"],"downloadLocation":"C:\\d"})");
  EXPECT_EQ(write_file_settings_json(r.value()), R"({"downloadLocation":"C:\\d","autoAcceptFrom":["a","b"]})");
}

}  // namespace
}  // namespace velmor::prefs
