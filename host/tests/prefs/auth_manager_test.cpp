// The remembered sign-in store with its encrypted password.
#include <gtest/gtest.h>

#include "prefs/auth_preferences.hpp"
#include "prefs/crypto.hpp"
#include "test_support.hpp"

namespace velmor::prefs {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Exactly what clear_auth_preferences writes: the default record in pretty form.
constexpr const char* kDefaultPretty =
    "{\n  \"rememberMe\": false,\n  \"rememberPassword\": false,\n  \"signInAutomatically\": true,\n"
    "  \"rememberedEmail\": null,\n  \"encryptedPassword\": null\n}";

class AuthStoreTest : public ::testing::Test {
 protected:
  // Constructing the manager loads the file; stderr is captured around it so tests can check what
  // loading logged.
  std::string open() {
    ::testing::internal::CaptureStderr();
    store_ = std::make_unique<AuthPreferencesManager>(file());
    return ::testing::internal::GetCapturedStderr();
  }
  fs::path file() const { return dir_ / "auth_preferences.json"; }
  // Where the key is expected: beside the record, under a fixed name.
  fs::path key() const { return dir_ / ".encryption_key"; }
  // Reads the record back from disk, not from the manager, falling back to defaults after
  // reporting a parse failure.
  AuthPreferences stored() const {
    auto r = read_auth_preferences_json(testing::read_file(file()));
    EXPECT_TRUE(r) << r.error();
    return r ? r.value() : AuthPreferences{};
  }

  TempDir dir_;
  std::unique_ptr<AuthPreferencesManager> store_;
};

// Leaves encrypted_password empty; the store fills it from the plain password passed to save.
const AuthPreferences kRemember{true, true, true, "ann@example.com", std::nullopt};

TEST_F(AuthStoreTest, FreshProfile) {
  // Nothing is logged and no file is created until a save; reads give defaults.
  EXPECT_EQ(open(), "");
  EXPECT_EQ(store_->key_path(), key());
  EXPECT_EQ(store_->get_auth_preferences(), AuthPreferences{});
  auto creds = store_->get_remembered_credentials();
  ASSERT_TRUE(creds) << creds.error();
  EXPECT_EQ(creds.value(), RememberedCredentials{});
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(key()));
}

TEST_F(AuthStoreTest, RememberedPasswordIsEncryptedAndComesBack) {
  open();
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string("s3cret")));
  // Saving with a password creates the 32-byte key first.
  EXPECT_EQ(fs::file_size(key()), 32u);
  const AuthPreferences on_disk = stored();
  ASSERT_TRUE(on_disk.encrypted_password);
  // 28 bytes of overhead plus the 6 of "s3cret" make 34 bytes, and Base64 gives 4*((34+2)/3) = 48
  // characters.
  EXPECT_EQ(on_disk.encrypted_password->size(), 4 * ((28 + 6 + 2) / 3));
  EXPECT_EQ(testing::read_file(file()).find("s3cret"), std::string::npos);
  EXPECT_EQ(store_->get_auth_preferences(), on_disk);
  auto creds = store_->get_remembered_credentials();
  ASSERT_TRUE(creds) << creds.error();
  EXPECT_EQ(creds.value(), (RememberedCredentials{"ann@example.com", "s3cret"}));
  // A later process reads the same.
  AuthPreferencesManager again(file());
  auto creds2 = again.get_remembered_credentials();
  ASSERT_TRUE(creds2) << creds2.error();
  EXPECT_EQ(creds2.value(), creds.value());
}

TEST_F(AuthStoreTest, EmptyPasswordGivesFortyCharacters) {
  open();
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string()));
  ASSERT_TRUE(stored().encrypted_password);
  // Even an empty password is stored: 28 bytes of overhead encode to 4*((28+2)/3) = 40 characters.
  EXPECT_EQ(stored().encrypted_password->size(), 40u);
  EXPECT_EQ(store_->get_remembered_credentials().value().password, std::optional<std::string>(""));
}

TEST_F(AuthStoreTest, PasswordIsForgottenUnlessRememberedAndGiven) {
  open();
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string("pw")));
  struct {
    const char* name;
    bool remember_password;
    std::optional<std::string> password;
  } cases[] = {{"not remembered", false, "pw"}, {"no password", true, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AuthPreferences p = kRemember;
    p.remember_password = c.remember_password;
    // Encrypted text supplied by the caller is never kept; only the manager's own encryption fills
    // this field.
    p.encrypted_password = "made-up-by-the-page";
    // The stored text is dropped both when remembering is off and when no password is given.
    ASSERT_TRUE(store_->save_auth_preferences(p, c.password));
    EXPECT_EQ(stored().encrypted_password, std::nullopt);
    EXPECT_EQ(store_->get_auth_preferences().encrypted_password, std::nullopt);
    EXPECT_EQ(store_->get_remembered_credentials().value(), (RememberedCredentials{"ann@example.com", std::nullopt}));
  }
}

TEST_F(AuthStoreTest, ClearWritesDefaultsAndKeepsKey) {
  open();
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string("pw")));
  const std::string key_before = testing::read_file(key());
  ASSERT_TRUE(store_->clear_auth_preferences());
  // Clearing rewrites the file with defaults rather than deleting it.
  EXPECT_EQ(testing::read_file(file()), kDefaultPretty);
  // The key survives, so a password saved later uses the same key.
  EXPECT_EQ(testing::read_file(key()), key_before);
}

TEST_F(AuthStoreTest, FileWithoutTheTwoTextsReads) {
  testing::write_file(file(), "{\n  \"rememberMe\": true,\n  \"rememberPassword\": false,\n  \"signInAutomatically\": false\n}");
  EXPECT_EQ(open(), "");
  // A file without the two optional texts loads without any log line.
  EXPECT_EQ(store_->get_auth_preferences(), (AuthPreferences{true, false, false, std::nullopt, std::nullopt}));
}

TEST_F(AuthStoreTest, InvalidFileKeepsDefaultsAndIsLeftAlone) {
  const std::string text = "{\n  \"rememberMe\": true,\n  \"rememberPassword\": false\n}";
  testing::write_file(file(), text);
  EXPECT_EQ(open(),
            "Failed to load auth preferences from disk: Failed to parse auth preferences: missing field "
            "`signInAutomatically` at line 4 column 1\n");
  EXPECT_EQ(store_->get_auth_preferences(), AuthPreferences{});
  // A file that fails to parse is not overwritten on load.
  EXPECT_EQ(testing::read_file(file()), text);
  fs::remove(file());
  // A directory in place of the file makes both the read on load and the later save fail.
  fs::create_directory(file());
  const std::string line = open();
  EXPECT_EQ(line.rfind("Failed to load auth preferences from disk: Failed to read auth preferences file: ", 0), 0u)
      << line;
  Status st = store_->save_auth_preferences(kRemember, std::nullopt);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Failed to write auth preferences file: ", 0), 0u) << st.error();
  // The record stays in memory although it could not be written.
  EXPECT_EQ(store_->get_auth_preferences(), kRemember);
}

TEST_F(AuthStoreTest, LostKeyMakesPasswordUnreadableUntilSavedAgain) {
  open();
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string("pw")));
  fs::remove(key());
  auto creds = store_->get_remembered_credentials();
  ASSERT_FALSE(creds);
  // The call leaves a fresh 32-byte key file in place (checked next), and the stored text does not
  // decrypt under it.
  EXPECT_EQ(creds.error(), "Decryption failed: aead::Error");
  EXPECT_EQ(fs::file_size(key()), 32u);
  // Saving again encrypts with the new key, so the password reads back.
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string("pw")));
  EXPECT_EQ(store_->get_remembered_credentials().value().password, std::optional<std::string>("pw"));
}

TEST_F(AuthStoreTest, BadKeyFileChangesNothing) {
  open();
  ASSERT_TRUE(store_->save_auth_preferences(kRemember, std::string("pw")));
  const std::string file_before = testing::read_file(file());
  const AuthPreferences memory_before = store_->get_auth_preferences();
  // Too short, too long and empty key files are all refused as the wrong size.
  for (std::size_t size : {31u, 33u, 0u}) {
    SCOPED_TRACE(size);
    const std::string bad(size, 'k');
    testing::write_file(key(), bad);
    Status st = store_->save_auth_preferences(kRemember, std::string("other"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Invalid encryption key size");
    auto creds = store_->get_remembered_credentials();
    ASSERT_FALSE(creds);
    EXPECT_EQ(creds.error(), "Invalid encryption key size");
    // A failed save leaves the file, the in-memory record and the bad key file untouched; the key
    // is not replaced.
    EXPECT_EQ(testing::read_file(file()), file_before);
    EXPECT_EQ(store_->get_auth_preferences(), memory_before);
    EXPECT_EQ(testing::read_file(key()), bad);
  }
}

TEST_F(AuthStoreTest, UndecodableStoredTextFailsWithoutChange) {
  AuthPreferences p = kRemember;
  // The space at index 3 of this text is byte 32, which the decoder reports.
  p.encrypted_password = "not base64!";
  testing::write_file(file(), write_auth_preferences_pretty(p));
  open();
  auto creds = store_->get_remembered_credentials();
  ASSERT_FALSE(creds);
  EXPECT_EQ(creds.error(), "Failed to decode encrypted password: Invalid byte 32, offset 3.");
  // Loading keeps the undecodable text in memory; only reading credentials fails.
  EXPECT_EQ(store_->get_auth_preferences(), p);
}

TEST(AuthStorePaths, KeyPathBesideTheFileOrEmpty) {
  AuthPreferencesManager bare{fs::path("auth_preferences.json")};
  // A bare file name has no parent directory, so no key path is derived.
  EXPECT_TRUE(bare.key_path().empty());
  Status st = bare.save_auth_preferences(kRemember, std::string("pw"));
  ASSERT_FALSE(st);
  // The key is written before the record, so its failure stops the save.
  EXPECT_EQ(st.error().rfind("Failed to write encryption key: ", 0), 0u) << st.error();
  // No record file appears in the working directory.
  EXPECT_FALSE(fs::exists("auth_preferences.json"));
}

}  // namespace
}  // namespace velmor::prefs
