// The remembered sign-in: its record, the JSON form, and the store kept in
// auth_preferences.json with the password encrypted under .encryption_key.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "prefs/json.hpp"
#include "prefs/result.hpp"

namespace velmor::prefs {

struct AuthPreferences {
  bool remember_me = false;                       // "rememberMe"
  bool remember_password = false;                 // "rememberPassword"
  bool sign_in_automatically = true;              // "signInAutomatically"
  std::optional<std::string> remembered_email;    // "rememberedEmail"
  std::optional<std::string> encrypted_password;  // "encryptedPassword"
  bool operator==(const AuthPreferences&) const = default;
};

// Reply of get_remembered_credentials: [address or null, password or null].
struct RememberedCredentials {
  std::optional<std::string> email;
  std::optional<std::string> password;
  bool operator==(const RememberedCredentials&) const = default;
};

std::string write_auth_preferences_json(const AuthPreferences& p);
std::string write_auth_preferences_pretty(const AuthPreferences& p);
std::string write_remembered_credentials_json(const RememberedCredentials& c);
json::Value to_value(const AuthPreferences& p);
json::Value to_value(const RememberedCredentials& c);

// The two texts may be missing (object form only) and read as null.
Result<AuthPreferences> read_auth_preferences_json(std::string_view text);
Result<AuthPreferences> read_auth_preferences_value(const json::Value& value);

class AuthPreferencesManager {
 public:
  inline static constexpr const char* kFileName = "auth_preferences.json";

  // Loads the file once (no file: defaults, silently; unreadable or invalid:
  // one line "Failed to load auth preferences from disk: <error>" on standard
  // error, defaults, file untouched). The key file is not touched here.
  explicit AuthPreferencesManager(std::filesystem::path file_path);

  AuthPreferencesManager(const AuthPreferencesManager&) = delete;
  AuthPreferencesManager& operator=(const AuthPreferencesManager&) = delete;

  const std::filesystem::path& file_path() const { return file_path_; }
  // The directory of the file joined with ".encryption_key"; empty when the
  // file path has no directory part.
  const std::filesystem::path& key_path() const { return key_path_; }

  // A copy of the record, encryptedPassword included.
  AuthPreferences get_auth_preferences() const;

  // Stores the flags and the address of `preferences` (its encryptedPassword
  // is never used). With a password and rememberPassword true the password
  // is encrypted first (a key or cipher error changes nothing); otherwise no
  // password is kept. Then saves; a failed save keeps the record in memory.
  Status save_auth_preferences(const AuthPreferences& preferences, const std::optional<std::string>& password);

  // Back to the defaults and saved; the key file stays.
  Status clear_auth_preferences();

  // The remembered address and the decrypted password, all under the lock.
  Result<RememberedCredentials> get_remembered_credentials() const;

  // Errors: "Failed to serialize auth preferences: ", "Failed to create
  // storage directory: ", "Failed to write auth preferences file: " followed
  // by the cause.
  Status save();

 private:
  std::filesystem::path file_path_;
  std::filesystem::path key_path_;
  mutable std::mutex mutex_;
  AuthPreferences preferences_;
};

}  // namespace velmor::prefs
