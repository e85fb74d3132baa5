// Encryption at rest of the remembered password: AES-256-GCM under a
// 32-byte key kept in the file .encryption_key beside auth_preferences.json.
//
// Stored text = standard padded Base64 of nonce (12 bytes) || ciphertext ||
// tag (16 bytes), associated data empty.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "prefs/result.hpp"

namespace velmor::prefs {

using EncryptionKey = std::array<std::uint8_t, 32>;

inline constexpr const char* kEncryptionKeyFileName = ".encryption_key";

// Reads the key file, or makes a new random key and writes it (owner-only
// permissions) when no file exists. Errors: "Failed to read encryption key:
// <cause>", "Invalid encryption key size", "Failed to write encryption key:
// <cause>".
Result<EncryptionKey> load_or_create_encryption_key(const std::filesystem::path& key_path);

// The stored text of `password` under the key at `key_path`, with a fresh
// nonce. Errors: the key errors, "Encryption failed: <cause>".
Result<std::string> encrypt_password(const std::filesystem::path& key_path, std::string_view password);

// The password back from its stored text. Errors: the key errors,
// "Failed to decode encrypted password: <decoder message>", "Invalid
// encrypted password format", "Decryption failed: <cause>", "Invalid UTF-8 in
// decrypted password: <decoder message>".
Result<std::string> decrypt_password(const std::filesystem::path& key_path, std::string_view stored);

}  // namespace velmor::prefs
