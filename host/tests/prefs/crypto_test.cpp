// Password encryption at rest: key file, AES-256-GCM, stored text.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "prefs/base64.hpp"
#include "prefs/crypto.hpp"
#include "test_support.hpp"

namespace velmor::prefs {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

class CryptoTest : public ::testing::Test {
 protected:
  fs::path key() const { return dir_ / ".encryption_key"; }
  // Base64 of n identical bytes: well-formed stored text that was never encrypted.
  std::string encode(std::size_t n) {
    return base64_encode(std::vector<std::uint8_t>(n, 0x5A));
  }
  TempDir dir_;
};

TEST_F(CryptoTest, KeyIsMadeOnceWithOwnerOnlyAccess) {
  // The first call creates the key file; the second only reads it and returns the same bytes.
  auto k1 = load_or_create_encryption_key(key());
  ASSERT_TRUE(k1) << k1.error();
  EXPECT_EQ(fs::file_size(key()), 32u);
#ifndef _WIN32
  // On POSIX the key is readable and writable by its owner only.
  EXPECT_EQ(fs::status(key()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  auto k2 = load_or_create_encryption_key(key());
  ASSERT_TRUE(k2);
  EXPECT_EQ(k1.value(), k2.value());
  EXPECT_EQ(testing::read_file(key()), std::string(k1.value().begin(), k1.value().end()));
  // The directory holds nothing else afterwards, so creating the key leaves no extra file behind.
  EXPECT_EQ(testing::list_dir(dir_.path()), std::vector<std::string>{".encryption_key"});
}

// Two first encryptions at once share one key: both passwords can be read back.
TEST_F(CryptoTest, FirstUsesAtOnceMakeOneKey) {
  for (int round = 0; round < 40; ++round) {
    // A fresh subdirectory per round, so every round starts with no key and the two threads race
    // to create it.
    const fs::path k = dir_ / ("round" + std::to_string(round)) / ".encryption_key";
    std::optional<Result<std::string>> a, b;
    std::thread ta([&] { a = encrypt_password(k, "first"); });
    std::thread tb([&] { b = encrypt_password(k, "second"); });
    ta.join();
    tb.join();
    // If the threads ended up with different keys, one of the decryptions below would fail.
    ASSERT_TRUE(*a && *b);
    auto back_a = decrypt_password(k, a->value());
    auto back_b = decrypt_password(k, b->value());
    ASSERT_TRUE(back_a) << "round " << round << ": " << back_a.error();
    ASSERT_TRUE(back_b) << "round " << round << ": " << back_b.error();
    EXPECT_EQ(back_a.value(), "first");
    EXPECT_EQ(back_b.value(), "second");
  }
}

TEST_F(CryptoTest, KeyInAMissingDirectoryIsCreated) {
  const fs::path nested = dir_ / "profiles" / "p" / ".encryption_key";
  // Missing parent directories are created along with the key.
  ASSERT_TRUE(load_or_create_encryption_key(nested));
  EXPECT_EQ(fs::file_size(nested), 32u);
}

TEST_F(CryptoTest, KeyErrors) {
  for (std::size_t n : {0u, 31u, 33u}) {
    testing::write_file(key(), std::string(n, 'x'));
    auto k = load_or_create_encryption_key(key());
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error(), "Invalid encryption key size");
    // A wrong-size key file is reported, never replaced.
    EXPECT_EQ(fs::file_size(key()), n);
  }
  fs::remove(key());
  // A directory where the key should be gives a read failure; a regular file standing in for a
  // parent directory gives a write failure.
  fs::create_directory(key());
  auto unreadable = load_or_create_encryption_key(key());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().rfind("Failed to read encryption key: ", 0), 0u) << unreadable.error();
  testing::write_file(dir_ / "file", "x");
  auto unwritable = load_or_create_encryption_key(dir_ / "file" / ".encryption_key");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().rfind("Failed to write encryption key: ", 0), 0u) << unwritable.error();
}

TEST_F(CryptoTest, RoundTripIncludingNonAscii) {
  for (const std::string& pw : {std::string(), std::string("hunter2"), std::string("p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91"),
                               std::string(1000, 'z'), std::string("nul\0inside", 10)}) {
    auto stored = encrypt_password(key(), pw);
    ASSERT_TRUE(stored) << stored.error();
    // The stored text is Base64 of the password plus 28 bytes: "hunter2" makes 35 bytes, so
    // 4*((35+2)/3) = 48 characters.
    EXPECT_EQ(stored.value().size(), 4 * ((28 + pw.size() + 2) / 3));
    auto back = decrypt_password(key(), stored.value());
    ASSERT_TRUE(back) << back.error();
    // Every byte comes back, including the NUL inside the last, 10-byte password.
    EXPECT_EQ(back.value(), pw);
  }
}

TEST_F(CryptoTest, EverySaveUsesAFreshNonce) {
  auto a = encrypt_password(key(), "same");
  auto b = encrypt_password(key(), "same");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.value(), b.value());
  // The first 16 characters encode exactly the first 12 raw bytes, which must differ between two
  // saves of the same password.
  EXPECT_NE(a.value().substr(0, 16), b.value().substr(0, 16));
  EXPECT_EQ(decrypt_password(key(), a.value()).value(), "same");
  EXPECT_EQ(decrypt_password(key(), b.value()).value(), "same");
}

TEST_F(CryptoTest, DecryptionErrors) {
  ASSERT_TRUE(load_or_create_encryption_key(key()));
  // Fewer than 12 raw bytes is a format error. 12 to 27 bytes pass that check but fail
  // authentication. The 28 bytes of an empty password is the least a valid text has.
  EXPECT_EQ(decrypt_password(key(), encode(11)).error(), "Invalid encrypted password format");
  EXPECT_EQ(decrypt_password(key(), "").error(), "Invalid encrypted password format");
  for (std::size_t n = 12; n <= 27; ++n) {
    EXPECT_EQ(decrypt_password(key(), encode(n)).error(), "Decryption failed: aead::Error") << n;
  }
  auto stored = encrypt_password(key(), "secret");
  ASSERT_TRUE(stored);
  std::string s = stored.value();
  // A line break inside, or the padding removed.
  std::string broken = s;
  // A newline inside, or stripped padding, is caught by the strict Base64 decoder before any
  // decryption.
  broken.insert(8, "\n");
  EXPECT_EQ(decrypt_password(key(), broken).error().rfind("Failed to decode encrypted password: ", 0), 0u);
  std::string unpadded = s;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  if (unpadded != s) {
    EXPECT_EQ(decrypt_password(key(), unpadded).error().rfind("Failed to decode encrypted password: ", 0), 0u);
  }
  // "secret" gives 34 raw bytes and 48 characters, so an appended newline sits at offset 48.
  EXPECT_EQ(decrypt_password(key(), s + "\n").error(), "Failed to decode encrypted password: Invalid byte 10, offset 48.");
  // Damaged ciphertext or tag.
  auto raw = base64_decode(s).value();
  // Flips one bit in byte 0, byte 12 and the last byte; each change makes authentication fail
  // rather than yield a wrong password.
  for (std::size_t pos : {std::size_t{0}, std::size_t{12}, raw.size() - 1}) {
    auto copy = raw;
    copy[pos] ^= 0x01;
    EXPECT_EQ(decrypt_password(key(), base64_encode(copy)).error(), "Decryption failed: aead::Error") << pos;
  }
  // Another key.
  TempDir other;
  // A key from another directory fails authentication like damaged data.
  EXPECT_EQ(decrypt_password(other / ".encryption_key", s).error(), "Decryption failed: aead::Error");
}

TEST_F(CryptoTest, DecryptedBytesMustBeUtf8) {
  // Encryption accepts any bytes; the UTF-8 check comes only after decryption and reports the bad
  // byte's index, here \xFF at index 2.
  auto stored = encrypt_password(key(), "ok\xFF");
  ASSERT_TRUE(stored);
  EXPECT_EQ(decrypt_password(key(), stored.value()).error(),
            "Invalid UTF-8 in decrypted password: invalid utf-8 sequence of 1 bytes from index 2");
  // A sequence cut short is reported as incomplete from its first byte.
  auto cut = encrypt_password(key(), "\xE2\x9C");
  EXPECT_EQ(decrypt_password(key(), cut.value()).error(),
            "Invalid UTF-8 in decrypted password: incomplete utf-8 byte sequence from index 0");
}

TEST_F(CryptoTest, BadKeyStopsBothDirections) {
  testing::write_file(key(), std::string(31, 'k'));
  EXPECT_EQ(encrypt_password(key(), "x").error(), "Invalid encryption key size");
  EXPECT_EQ(decrypt_password(key(), encode(40)).error(), "Invalid encryption key size");
  // Neither direction replaces the bad key file.
  EXPECT_EQ(fs::file_size(key()), 31u);
}

}  // namespace
}  // namespace velmor::prefs
