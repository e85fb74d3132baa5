// The parsed-value layer: parsing, writing, and how values are described.
#include <gtest/gtest.h>

#include <string>

#include "prefs/json.hpp"

namespace velmor::prefs::json {
namespace {

TEST(JsonValue, ParseAndWriteRoundTrip) {
  const std::string text = R"({"a":[1,-2,0.5,true,false,null,"x\"\\\u0001"],"b":{},"c":[],"d":18446744073709551615})";
  auto v = parse_value(text);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(write_value(v.value()), text);
  // find returns a pointer that is null for an absent key, so it is checked before use.
  ASSERT_NE(v.value().find("d"), nullptr);
  EXPECT_EQ(v.value().find("d")->as_number(), Number::from_unsigned(18446744073709551615ULL));
}

TEST(JsonValue, MembersSortedRepeatedKeyTakesLastValue) {
  // Keys sort by bytes: "K" comes before "k", which comes before "m", and the multi-byte "é" comes
  // last. Of the two "k" members, the later value 3 wins.
  auto v = parse_value(R"({"m":2,"k":1,"é":0,"K":4,"k":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(write_value(v.value()), R"({"K":4,"k":3,"m":2,"é":0})");
}

TEST(JsonValue, NumberKinds) {
  // Negative zero and anything below INT64_MIN cannot be held as integers, so they become floats.
  // 1.0 and 1E2 are floats too, though integral, and are shown with a ".0".
  auto v = parse_value("[0,-0,-9223372036854775808,-9223372036854775809,1.0,1E2]");
  ASSERT_TRUE(v) << v.error();
  const Array& a = v.value().as_array();
  EXPECT_EQ(a[0].as_number(), Number::from_unsigned(0));
  EXPECT_EQ(a[1].as_number().kind, Number::Kind::Float);
  EXPECT_EQ(a[2].as_number(), Number::from_signed(INT64_MIN));
  EXPECT_EQ(a[3].as_number().kind, Number::Kind::Float);
  EXPECT_EQ(describe(a[4]), "floating point `1.0`");
  EXPECT_EQ(describe(a[5]), "floating point `100.0`");
}

TEST(JsonValue, Errors) {
  struct {
    const char* in;
    const char* error;
  } cases[] = {
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
  };
  // Columns point at the last character read: column 6 in {"a":} is the closing brace, and column
  // 4 in "[1,2" is the final digit.
  for (const auto& c : cases) {
    auto v = parse_value(c.in);
    ASSERT_FALSE(v) << c.in;
    EXPECT_EQ(v.error(), c.error) << c.in;
  }
  // Two hundred open brackets stop at column 128, the bracket where the nesting limit is reached.
  std::string deep(200, '[');
  auto v = parse_value(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonDescribe, FloatsAsTheErrorTextsShowThem) {
  struct {
    double d;
    const char* text;
  } cases[] = {
      {80.5, "80.5"},     {0.1, "0.1"},         {100.0, "100.0"},   {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.5e16, "1.5e16"}, {1e300, "1e300"},
      {0.00001, "0.00001"}, {1e-6, "1e-6"},     {2.5e-7, "2.5e-7"}, {-123.456, "-123.456"},
  };
  // Integral values keep a ".0" up to 1e15 and switch to exponent form from 1e16. Small values
  // stay plain down to 0.00001 and use exponent form from 1e-6.
  for (const auto& c : cases) EXPECT_EQ(describe_float(c.d), std::string("floating point `") + c.text + "`");
}

TEST(JsonDescribe, StringsShownWithEscapes) {
  EXPECT_EQ(describe_string("a\"b\\c\n\t\r"), R"(string "a\"b\\c\n\t\r")");
  EXPECT_EQ(describe_string(std::string("\0\x01\x7f", 3)), R"(string "\0\u{1}\u{7f}")");
  EXPECT_EQ(describe_string("caf\xC3\xA9 '"), "string \"caf\xC3\xA9 '\"");
  // Grapheme extenders, non-breaking space, format and unassigned characters are escaped.
  EXPECT_EQ(describe_string("\xE2\x9D\xA4\xEF\xB8\x8F e\xCC\x81\xC2\xA0\xE2\x80\x8D\xD6\x8C"),
            "string \"\xE2\x9D\xA4\\u{fe0f} e\\u{301}\\u{a0}\\u{200d}\\u{58c}\"");
}

}  // namespace
}  // namespace velmor::prefs::json
