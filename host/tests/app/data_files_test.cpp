// The host's own files: which store names reach them (resolved paths, not strings), and which
// leftovers of interrupted saves are removed at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/data_files.hpp"
#include "app/profile.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under the system temp directory, with a random suffix and an app
// folder that already holds profiles/work. TearDown removes the whole tree.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velmor-data-files-" + std::to_string(std::random_device{}()));
    app_ = root_ / "com.pelkamo.velmor-messenger";
    fs::create_directories(app_ / "profiles" / "work");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  fs::path root_;
  fs::path app_;
};

TEST_F(DataFiles, StoreNamesThatReachTheHostsFiles) {
  // The protected set is built from the app folder and the data folder of the profile named work.
  // Each case name is joined to the app folder before the check.
  const auto own = protected_paths(app_, profile_data_dir(app_, QStringLiteral("work")));
  struct Case {
    const char* name;
    bool reaches;
  };
  // Names count by what they resolve to, so "a/../settings.json" reaches app_/settings.json. Every
  // folder under profiles counts, not just work. Names that only share a prefix or suffix with a
  // protected name, or that sit in another folder, do not count.
  const Case cases[] = {
      {"settings.json", true},
      {"auth_preferences.json", true},
      {".encryption_key", true},
      {".window-state.json", true},
      {".window-state.json.lock", true},
      {".velmor-messenger.lock", true},
      {"webview", true},
      {"webview/storage/IndexedDB/x", true},
      {"profiles", true},
      {"profiles/", true},
      {"profiles/work/settings.json", true},
      {"profiles/other/anything.json", true},
      {"./settings.json", true},
      {"a/../settings.json", true},
      {"sub/../profiles/work/.encryption_key", true},
      // The front end's own files.
      {"ai-settings.json", false},
      {"sb-work-auth.json", false},
      {"settings.json.bak", false},
      {"profile-settings.json", false},
      {"webviews.json", false},
      {"sub/settings.json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reaches_protected(app_ / c.name, own), c.reaches) << c.name;
  }
}

TEST_F(DataFiles, SymbolicLinksAreFollowed) {
  // Here the profile folder is the app folder itself. settings.json is never created, so
  // notes.json is a dangling link, and it still counts as reaching it.
  const auto own = protected_paths(app_, app_);
  std::error_code ec;
  fs::create_directory_symlink(app_ / "profiles", app_ / "innocent", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  fs::create_symlink(app_ / "settings.json", app_ / "notes.json", ec);
  EXPECT_TRUE(reaches_protected(app_ / "innocent" / "work" / "settings.json", own));
  EXPECT_TRUE(reaches_protected(app_ / "notes.json", own));
  EXPECT_FALSE(reaches_protected(app_ / "plain.json", own));
}

TEST_F(DataFiles, InsideTheFolder) {
  // A sibling folder whose name begins with the app folder's name is outside, so containment goes
  // by whole path components and not by string prefix.
  EXPECT_TRUE(is_within(app_ / "a.json", app_));
  EXPECT_TRUE(is_within(app_ / "x" / ".." / "a.json", app_));
  EXPECT_FALSE(is_within(app_ / ".." / "a.json", app_));
  EXPECT_FALSE(is_within(root_ / "com.pelkamo.velmor-messenger-other" / "a.json", app_));
}

TEST_F(DataFiles, StaleTemporariesOfTheStores) {
  const fs::path dir = app_ / "profiles" / "work";
  // Only names made of a dot, a store name, a random part and .tmp are stale. The store itself
  // stays, as does a temporary without its random part or its .tmp ending, a front end file, and a
  // temporary of an unknown store.
  for (const char* name : {".settings.json.3fa9c2.tmp", ".auth_preferences.json.0b1c.tmp", "..encryption_key.77aa.tmp",
                           "settings.json", ".settings.json.tmp", ".settings.json.3fa9c2", "sb-work-auth.json",
                           ".other.json.12ab.tmp"}) {
    touch(dir / name);
  }
  // A directory with a matching name is not listed.
  fs::create_directory(dir / ".settings.json.dead.tmp");
  std::vector<std::string> found;
  for (const auto& p : stale_store_temporaries(dir)) found.push_back(p.filename().string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"..encryption_key.77aa.tmp", ".auth_preferences.json.0b1c.tmp",
                                             ".settings.json.3fa9c2.tmp"}));
  // A missing folder gives an empty list instead of failing.
  EXPECT_TRUE(stale_store_temporaries(dir / "missing").empty());
}

}  // namespace
}  // namespace velmor::app
