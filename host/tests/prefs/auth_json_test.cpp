// The remembered sign-in record: written forms, optional texts, errors.
#include <gtest/gtest.h>

#include "prefs/auth_preferences.hpp"

namespace velmor::prefs {
namespace {

// The compact form keeps fields in declaration order with no spaces. The pretty form puts one
// field per line with a two-space indent and ": ". Absent texts are written as null, not left out.
TEST(AuthPreferencesJson, DefaultForms) {
  const AuthPreferences defaults;
  EXPECT_EQ(write_auth_preferences_json(defaults),
            R"({"rememberMe":false,"rememberPassword":false,"signInAutomatically":true,)"
            R"("rememberedEmail":null,"encryptedPassword":null})");
  EXPECT_EQ(write_auth_preferences_pretty(defaults),
            "{\n"
            "  \"rememberMe\": false,\n"
            "  \"rememberPassword\": false,\n"
            "  \"signInAutomatically\": true,\n"
            "  \"rememberedEmail\": null,\n"
            "  \"encryptedPassword\": null\n"
            "}");
}

TEST(AuthPreferencesJson, RoundTripWithTexts) {
  AuthPreferences p{true, true, false, "ann@example.com", "AAAA"};
  // Both written forms must read back to the same record.
  for (const std::string& text : {write_auth_preferences_json(p), write_auth_preferences_pretty(p)}) {
    auto back = read_auth_preferences_json(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), p);
  }
}

TEST(AuthPreferencesJson, MissingTextsReadAsNull) {
  // The two optional texts may be missing entirely and become nullopt, while the three flags are
  // required.
  auto r = read_auth_preferences_json(R"({"rememberMe":true,"rememberPassword":false,"signInAutomatically":true})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value(), (AuthPreferences{true, false, true, std::nullopt, std::nullopt}));
  // Field order is free and an unknown key such as "x" is ignored.
  auto v = json::parse_value(R"({"signInAutomatically":false,"rememberPassword":true,"rememberMe":true,"x":1})");
  ASSERT_TRUE(v);
  auto rv = read_auth_preferences_value(v.value());
  ASSERT_TRUE(rv) << rv.error();
  EXPECT_EQ(rv.value(), (AuthPreferences{true, true, false, std::nullopt, std::nullopt}));
}

TEST(AuthPreferencesJson, CredentialsReply) {
  // The reply is a two-element array of email then password, each null when absent, with a quote
  // inside escaped.
  EXPECT_EQ(write_remembered_credentials_json({}), "[null,null]");
  EXPECT_EQ(write_remembered_credentials_json({"a@b.c", std::nullopt}), R"(["a@b.c",null])");
  EXPECT_EQ(write_remembered_credentials_json({"a@b.c", "p\"w"}), R"(["a@b.c","p\"w"])");
}

struct Case {
  const char* name;
  bool from_text;
  std::string input;
  std::string error;
};
// Lets gtest print a failing parameter as its input text.
void PrintTo(const Case& c, std::ostream* os) { *os << c.input; }

class AuthPreferencesErrors : public ::testing::TestWithParam<Case> {};

TEST_P(AuthPreferencesErrors, ExactText) {
  const Case& c = GetParam();
  std::string got;
  // Text input goes through the reader that reports line and column; value input is parsed first,
  // and its errors carry no position.
  if (c.from_text) {
    auto r = read_auth_preferences_json(c.input);
    got = r ? "ok" : r.error();
  } else {
    auto v = json::parse_value(c.input);
    ASSERT_TRUE(v) << v.error();
    auto r = read_auth_preferences_value(v.value());
    got = r ? "ok" : r.error();
  }
  EXPECT_EQ(got, c.error) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthPreferencesErrors,
    ::testing::Values(
        Case{"missing_flag", true, R"({"rememberMe":true,"rememberPassword":false})",
             "missing field `signInAutomatically` at line 1 column 44"},
        Case{"missing_first_flag", true, R"({"rememberedEmail":null})", "missing field `rememberMe` at line 1 column 24"},
        Case{"short_array", true, "[true,false,true]",
             "invalid length 3, expected struct AuthPreferences with 5 elements at line 1 column 17"},
        Case{"full_array", true, R"([true,false,true,null,"x"])", "ok"},
        Case{"email_integer", true,
             R"({"rememberMe":true,"rememberPassword":false,"signInAutomatically":true,"rememberedEmail":5})",
             "invalid type: integer `5`, expected a string at line 1 column 90"},
        Case{"duplicate_null", true,
             R"({"rememberedEmail":null,"rememberedEmail":null,"rememberMe":true,"rememberPassword":true,"signInAutomatically":true})",
             "duplicate field `rememberedEmail` at line 1 column 41"},
        Case{"record_sequence_of_bools", true, "[[]]",
             "invalid type: sequence, expected a boolean at line 1 column 1"},
        Case{"record_map_expected", true, "false",
             "invalid type: boolean `false`, expected struct AuthPreferences at line 1 column 5"},
        Case{"value_missing_flag", false, R"({"rememberMe":true})", "missing field `rememberPassword`"},
        Case{"value_short_array", false, R"([true,false,true,null])",
             "invalid length 4, expected struct AuthPreferences with 5 elements"},
        Case{"value_long_array", false, R"([true,false,true,null,null,null])",
             "invalid length 6, expected fewer elements in array"},
        Case{"value_password_bool", false,
             R"({"rememberMe":true,"rememberPassword":true,"signInAutomatically":true,"encryptedPassword":false})",
             "invalid type: boolean `false`, expected a string"},
        Case{"value_record_integer", false, "-3", "invalid type: integer `-3`, expected struct AuthPreferences"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmor::prefs
