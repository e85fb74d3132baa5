// The settings store: loading, section updates, reset, save failures, events.
#include <gtest/gtest.h>

#include <thread>

#include "prefs/settings_manager.hpp"
#include "test_support.hpp"

namespace velmor::prefs {
namespace {

using testing::RecordingSink;
using testing::TempDir;
namespace fs = std::filesystem;

// The exact bytes a store holding default settings is expected to write: two-space indentation,
// sections in the order notifications, startup, files, and no trailing newline; tests compare the
// file against it byte for byte, so any change in the pretty writer's layout shows up here.
constexpr const char* kDefaultPretty =
    "{\n  \"notifications\": {\n    \"enabled\": true,\n    \"soundEnabled\": true,\n    \"soundVolume\": 80,\n"
    "    \"desktopAlerts\": true\n  },\n  \"startup\": {\n    \"autoLaunch\": false,\n    \"startMinimized\": false\n"
    "  },\n  \"files\": {\n    \"downloadLocation\": \"\",\n    \"autoAcceptFrom\": []\n  }\n}";

// Members are destroyed in reverse order of declaration, so store_ goes before sink_ and dir_, and
// the temporary directory is removed only after the store is gone.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // Constructs the store and returns what it wrote to standard error.
  std::string open(const fs::path& path) {
    ::testing::internal::CaptureStderr();
    // Only the constructor runs while standard error is captured, so the returned text is exactly
    // what loading printed; calling open again replaces the previous store.
    store_ = std::make_unique<SettingsManager>(path);
    return ::testing::internal::GetCapturedStderr();
  }
  // The file sits directly in the temporary directory, which already exists, so saves to it need
  // no directory creation.
  fs::path file() const { return dir_ / "settings.json"; }

  TempDir dir_;
  RecordingSink sink_;
  std::unique_ptr<SettingsManager> store_;
};

// With no file, loading prints nothing, the settings equal a default-constructed AppSettings, and
// no file appears until a change is saved.
TEST_F(SettingsStoreTest, FirstStartWithoutFileUsesDefaultsAndWritesNothing) {
  EXPECT_EQ(open(file()), "");
  EXPECT_EQ(store_->get_settings(), AppSettings{});
  EXPECT_FALSE(fs::exists(file()));
}

// The event payload is compact JSON holding only the changed section, while the file holds the
// whole record pretty-printed; the one-entry listing below shows the save leaves no helper file
// beside settings.json.
TEST_F(SettingsStoreTest, UpdateStartupSavesWholeRecordThenEmitsSection) {
  open(file());
  ASSERT_TRUE(store_->update_startup_settings(sink_, StartupSettings{true, false}));
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0].first, "settings-changed");
  EXPECT_EQ(sink_.events[0].second, R"({"startup":{"autoLaunch":true,"startMinimized":false}})");
  AppSettings want;
  want.startup.auto_launch = true;
  EXPECT_EQ(testing::read_file(file()), write_app_settings_pretty(want));
  EXPECT_EQ(store_->get_settings(), want);
  // No temporary file is left behind.
  EXPECT_EQ(testing::list_dir(dir_.path()), std::vector<std::string>{"settings.json"});
}

// Each update emits only its own section, and the later file update keeps the earlier notification
// change, which the second store built from the same file confirms.
TEST_F(SettingsStoreTest, EachSectionEmitsItsOwnPayload) {
  open(file());
  ASSERT_TRUE(store_->update_notification_settings(sink_, NotificationSettings{false, true, 5, false}));
  ASSERT_TRUE(store_->update_file_settings(sink_, FileSettings{"C:\\dl", {"x@y"}}));
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[0].second,
            R"({"notifications":{"enabled":false,"soundEnabled":true,"soundVolume":5,"desktopAlerts":false}})");
  // The C++ literal "C:\\dl" holds the five characters C:\dl, so its JSON form in the payload
  // escapes that backslash as C:\\dl.
  EXPECT_EQ(sink_.events[1].second, R"({"files":{"downloadLocation":"C:\\dl","autoAcceptFrom":["x@y"]}})");
  // A new store reads what the first one wrote.
  SettingsManager again(file());
  EXPECT_EQ(again.get_settings(), store_->get_settings());
}

// The reset's event is the second one, after the update's "settings-changed", and its payload is
// the whole default record in compact form.
TEST_F(SettingsStoreTest, ResetWritesDefaultsAndEmitsWholeRecord) {
  open(file());
  ASSERT_TRUE(store_->update_startup_settings(sink_, StartupSettings{true, true}));
  ASSERT_TRUE(store_->reset_settings(sink_));
  EXPECT_EQ(testing::read_file(file()), kDefaultPretty);
  ASSERT_EQ(sink_.events.size(), 2u);
  EXPECT_EQ(sink_.events[1].first, "settings-reset");
  EXPECT_EQ(sink_.events[1].second, write_app_settings_json(AppSettings{}));
}

// Each case writes bad content, opens a fresh store over it and checks three things: one stderr
// line naming the load failure and its cause, default settings in memory, and the bad file left
// untouched.
TEST_F(SettingsStoreTest, LoadFailuresPrintOneLineKeepDefaultsAndLeaveFile) {
  struct {
    const char* name;
    std::string content;
    std::string line;
  } cases[] = {
      {"not json", "hello",
       "Failed to load settings from disk: Failed to parse settings: expected value at line 1 column 1\n"},
      {"not utf-8", "{\"files\":\"\xff\"}",
       "Failed to load settings from disk: Failed to read settings file: stream did not contain valid UTF-8\n"},
      {"missing key", R"({"notifications":[true,true,80,true],"startup":[false,false]})",
       "Failed to load settings from disk: Failed to parse settings: missing field `files` at line 1 column 61\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(file(), c.content);
    // The expected text ends in a single newline, so each failure prints exactly one line.
    EXPECT_EQ(open(file()), c.line);
    EXPECT_EQ(store_->get_settings(), AppSettings{});
    EXPECT_EQ(testing::read_file(file()), c.content);
  }
  // The next successful save replaces the bad text.
  ASSERT_TRUE(store_->reset_settings(sink_));
  // The store opened on the last bad case still writes over that text once a save succeeds.
  EXPECT_EQ(testing::read_file(file()), kDefaultPretty);
}

// Two unknown keys are added, one at top level right after the opening brace and one inside
// startup before autoLaunch; loading accepts both silently, and the next save writes only known
// fields, giving back kDefaultPretty.
TEST_F(SettingsStoreTest, ExtraKeysReadAndAreDroppedAtNextSave) {
  std::string text = kDefaultPretty;
  text.insert(1, "\n  \"theme\": \"luna\",");
  text.insert(text.find("\"autoLaunch\""), "\"later\": [1, {\"x\": null}],\n    ");
  testing::write_file(file(), text);
  EXPECT_EQ(open(file()), "");
  EXPECT_EQ(store_->get_settings(), AppSettings{});
  ASSERT_TRUE(store_->update_file_settings(sink_, FileSettings{}));
  EXPECT_EQ(testing::read_file(file()), kDefaultPretty);
}

// A directory where settings.json should be: unreadable at start and not
// writable later, whoever runs the test.
TEST_F(SettingsStoreTest, UnwritableFileKeepsChangeInMemoryAndEmitsNothing) {
  // A directory in place of the file makes the read fail at start and every later write fail,
  // whatever the permission bits.
  fs::create_directory(file());
  const std::string line = open(file());
  // rfind with start position 0 can only match at the beginning, so comparing its result with 0
  // checks that the line starts with the prefix.
  EXPECT_EQ(line.rfind("Failed to load settings from disk: Failed to read settings file: ", 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
  const NotificationSettings quiet{true, false, 10, true};
  // The save fails, yet the new values stay in memory, no event is emitted and the directory is
  // not replaced.
  Status st = store_->update_notification_settings(sink_, quiet);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Failed to write settings file: ", 0), 0u) << st.error();
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(store_->get_settings().notifications, quiet);
  EXPECT_TRUE(fs::is_directory(file()));
  // A failed reset still returns the in-memory settings to defaults and emits nothing.
  Status reset = store_->reset_settings(sink_);
  EXPECT_FALSE(reset);
  EXPECT_EQ(store_->get_settings(), AppSettings{});
  EXPECT_TRUE(sink_.events.empty());
  // Only the directory that stands in for the file is left; no stray temporary files.
  EXPECT_EQ(testing::list_dir(dir_.path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, ReadOnlyFileIsNotReplaced) {
  // Permission bits do not stop root from writing, so this case runs only for other users.
  if (testing::running_as_root()) GTEST_SKIP() << "permission bits do not bind root; see UnwritableFile";
  open(file());
  ASSERT_TRUE(store_->update_startup_settings(sink_, StartupSettings{true, false}));
  const std::string before = testing::read_file(file());
  // Removing every write bit leaves the file readable but not writable: the second save fails, the
  // file keeps the first save's text, the event count stays at that save's one, and memory holds
  // the new values.
  fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Status st = store_->update_notification_settings(sink_, NotificationSettings{false, false, 1, false});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Failed to write settings file: ", 0), 0u) << st.error();
  EXPECT_EQ(testing::read_file(file()), before);
  EXPECT_EQ(sink_.events.size(), 1u);
  EXPECT_FALSE(store_->get_settings().notifications.enabled);
}

// Missing parent directories are created on save, both at first and again after they are removed
// between two saves.
TEST_F(SettingsStoreTest, DeletedDirectoryIsRecreated) {
  const fs::path nested = dir_ / "profiles" / "work" / "settings.json";
  open(nested);
  ASSERT_TRUE(store_->update_startup_settings(sink_, StartupSettings{false, true}));
  fs::remove_all(dir_ / "profiles");
  ASSERT_TRUE(store_->update_startup_settings(sink_, StartupSettings{true, true}));
  auto back = read_app_settings_json(testing::read_file(nested));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value().startup, (StartupSettings{true, true}));
}

// A regular file stands where a parent directory must be made, so the failure is reported at
// directory creation, before any write is tried.
TEST_F(SettingsStoreTest, DirectoryThatCannotBeCreated) {
  testing::write_file(dir_ / "plain-file", "x");
  open(dir_ / "plain-file" / "sub" / "settings.json");
  Status st = store_->reset_settings(sink_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Failed to create storage directory: ", 0), 0u) << st.error();
  EXPECT_TRUE(sink_.events.empty());
}

// An exception thrown by the sink does not turn a saved update or reset into a failed command.
TEST_F(SettingsStoreTest, FailingSinkDoesNotFailTheCommand) {
  struct ThrowingSink : EventSink {
    void emit_all(std::string_view, std::string_view) override { throw std::runtime_error("window gone"); }
  } sink;
  open(file());
  EXPECT_TRUE(store_->update_startup_settings(sink, StartupSettings{true, false}));
  EXPECT_TRUE(store_->reset_settings(sink));
}

// Four threads each run 25 rounds of two updates, 200 saves in all, with volumes 0 to 99 keeping
// each thread's values distinct; afterwards the file must parse and equal the in-memory settings.
TEST_F(SettingsStoreTest, ConcurrentUpdatesLeaveAConsistentFile) {
  open(file());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      RecordingSink sink;
      for (int i = 0; i < 25; ++i) {
        NotificationSettings n;
        n.sound_volume = static_cast<std::uint8_t>(t * 25 + i);
        ASSERT_TRUE(store_->update_notification_settings(sink, n));
        ASSERT_TRUE(store_->update_file_settings(sink, FileSettings{std::to_string(t), {}}));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto back = read_app_settings_json(testing::read_file(file()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value(), store_->get_settings());
}

}  // namespace
}  // namespace velmor::prefs
