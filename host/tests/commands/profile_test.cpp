/*
 * Checks three profile helpers. profile_data_dir keeps the base directory when no profile is
 * given, and otherwise appends "profiles" and the name. profile_name_from_environment reads
 * VELMOR_PROFILE. quoted_path wraps a path in double quotes, with escapes.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/profile.hpp"

namespace velmor::app {
namespace {

TEST(Profile, DataDirectoryByProfile) {
  const std::filesystem::path base = "/data/com.pelkamo.velmor-messenger";
  // No profile at all leaves the base directory unchanged; only a given name, even an empty one,
  // adds the profiles level.
  EXPECT_EQ(profile_data_dir(base, std::nullopt), base);
  EXPECT_EQ(profile_data_dir(base, QStringLiteral("work")), base / "profiles" / "work");
  // An empty name adds an empty component: the stores lie directly in "profiles".
  EXPECT_EQ((profile_data_dir(base, QString()) / "settings.json"), base / "profiles" / "settings.json");
  // A slash in the name is not escaped, so "a/b" nests two directories deep.
  EXPECT_EQ(profile_data_dir(base, QStringLiteral("a/b")), base / "profiles" / "a" / "b");
}

TEST(Profile, NameFromEnvironment) {
  qunsetenv("VELMOR_PROFILE");
  EXPECT_FALSE(profile_name_from_environment());
  // Set but empty is a present, empty name, unlike the unset case just above.
  qputenv("VELMOR_PROFILE", QByteArray(""));
  ASSERT_TRUE(profile_name_from_environment());
  EXPECT_TRUE(profile_name_from_environment()->isEmpty());
  qputenv("VELMOR_PROFILE", QByteArray("work"));
  EXPECT_EQ(profile_name_from_environment(), QStringLiteral("work"));
#if !defined(_WIN32)
  // Not valid UTF-8: no profile name.
  qputenv("VELMOR_PROFILE", QByteArray("bad\xff"));
  EXPECT_FALSE(profile_name_from_environment());
#endif
  // Unset again so later tests in the same process do not see the variable.
  qunsetenv("VELMOR_PROFILE");
}

TEST(Profile, QuotedPathForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/a/profiles/work", R"("/home/a/profiles/work")"},
      {R"(C:\Users\a\AppData)", R"("C:\\Users\\a\\AppData")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"tab\there\nnew", R"("tab\there\nnew")"},
      {"bell\x07", R"("bell\u{7}")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted_path(QString::fromUtf8(in)).toStdString(), out) << in;
}

}  // namespace
}  // namespace velmor::app
