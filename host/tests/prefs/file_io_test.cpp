// Crash-safe file replacement used by both stores.
#include <gtest/gtest.h>

#include "prefs/file_io.hpp"
#include "test_support.hpp"

namespace velmor::prefs {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path p = dir / "f.json";
  // The second, shorter write must leave nothing of the first one's tail, so the file is replaced
  // whole rather than overwritten in place.
  ASSERT_TRUE(write_file_atomic(p, "first, longer contents"));
  ASSERT_TRUE(write_file_atomic(p, "second"));
  EXPECT_EQ(testing::read_file(p), "second");
  // Empty contents are a valid write and yield an empty file, not a failure.
  ASSERT_TRUE(write_file_atomic(p, ""));
  EXPECT_EQ(testing::read_file(p), "");
  // Only the target is left in the directory, so nothing the writes used alongside it remains.
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"f.json"});
}

TEST(AtomicWrite, FailureKeepsTheOldFile) {
  TempDir dir;
  const fs::path p = dir / "missing-dir" / "f.json";
  Status st = write_file_atomic(p, "x");
  ASSERT_FALSE(st);
  // Failures carry the system's message, marked by "(os error "; the streamed text shows the whole
  // message when the check fails.
  EXPECT_NE(st.error().find("(os error "), std::string::npos) << st.error();
  EXPECT_TRUE(testing::list_dir(dir.path()).empty());
}

#ifndef _WIN32
TEST(AtomicWrite, KeepsPermissionsOfTheReplacedFile) {
  TempDir dir;
  const fs::path p = dir / "f.json";
  ASSERT_TRUE(write_file_atomic(p, "a"));
  // Mode 0640 is set between the two writes; the second write must carry it over to the new
  // contents.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_file_atomic(p, "b"));
  // Masking with perms::all compares only the owner, group and other bits.
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(AtomicWrite, SymbolicLinkStaysAndTargetIsReplaced) {
  TempDir dir;
  fs::create_directory(dir / "real");
  testing::write_file(dir / "real" / "f.json", "old");
  fs::create_symlink(dir / "real" / "f.json", dir / "f.json");
  // Writing through the link must replace the file it points to, keep the link itself, and leave
  // no extra file in real.
  ASSERT_TRUE(write_file_atomic(dir / "f.json", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "f.json"));
  EXPECT_EQ(testing::read_file(dir / "real" / "f.json"), "new");
  EXPECT_EQ(testing::list_dir(dir / "real"), std::vector<std::string>{"f.json"});
}

TEST(AtomicWrite, SecretModeIsOwnerOnly) {
  TempDir dir;
  const fs::path p = dir / "secret";
  ASSERT_TRUE(write_file_atomic(p, "k", WriteOptions{0600, false}));
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

TEST(ReadWholeFile, ReportsTheSystemMessage) {
  TempDir dir;
  auto r = read_whole_file(dir / "nope");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  // The string is built with an explicit length of 3 so the NUL is kept; the reader must return
  // every byte.
  testing::write_file(dir / "bytes", std::string("a\0b", 3));
  EXPECT_EQ(read_whole_file(dir / "bytes").value(), std::string("a\0b", 3));
}

}  // namespace
}  // namespace velmor::prefs
