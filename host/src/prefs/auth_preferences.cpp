/*
 * Keeps the sign-in preferences in a JSON file, with any remembered password encrypted by a key
 * file kept in the same folder. The manager reads the file once when constructed and afterwards
 * holds a copy guarded by `mutex_`. Each save or clear replaces that copy, then writes the whole
 * file atomically as indented JSON. `record_desc` lists the five fields for the generic readers of
 * JSON text and parsed values, and the password is decrypted only when remembered credentials are
 * asked for.
 */
#include "prefs/auth_preferences.hpp"

#include <iostream>

#include "prefs/crypto.hpp"
#include "prefs/detail/record_io.hpp"
#include "prefs/file_io.hpp"
#include "prefs/utf8.hpp"

namespace velmor::prefs {

namespace detail {

// Each entry pairs a JSON name and a flag, true only for the two optional strings, with a reader
// for a text stream and one for a parsed value. The static table is built once, on first use.
template <>
const RecordDesc<AuthPreferences>& record_desc<AuthPreferences>() {
  using T = AuthPreferences;
  static const RecordDesc<T> desc{
      "struct AuthPreferences",
      "struct AuthPreferences with 5 elements",
      {
          {"rememberMe", false, [](TextReader& r, T& o) { o.remember_me = r.read_bool(); },
           [](const json::Value& v, T& o) { o.remember_me = value_bool(v); }},
          {"rememberPassword", false, [](TextReader& r, T& o) { o.remember_password = r.read_bool(); },
           [](const json::Value& v, T& o) { o.remember_password = value_bool(v); }},
          {"signInAutomatically", false, [](TextReader& r, T& o) { o.sign_in_automatically = r.read_bool(); },
           [](const json::Value& v, T& o) { o.sign_in_automatically = value_bool(v); }},
          {"rememberedEmail", true, [](TextReader& r, T& o) { o.remembered_email = r.read_optional_string(); },
           [](const json::Value& v, T& o) { o.remembered_email = value_optional_string(v); }},
          {"encryptedPassword", true,
           [](TextReader& r, T& o) { o.encrypted_password = r.read_optional_string(); },
           [](const json::Value& v, T& o) { o.encrypted_password = value_optional_string(v); }},
      }};
  return desc;
}

}  // namespace detail

namespace {

// An absent string is written as JSON null, so the written object always holds all five keys.
json::Value optional_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

Result<AuthPreferences> load(const std::filesystem::path& path) {
  using R = Result<AuthPreferences>;
  auto text = read_whole_file(path);
  if (!text) return R::fail("Failed to read auth preferences file: " + text.error());
  // Bytes that are not valid UTF-8 are refused before any JSON parsing.
  if (!is_valid_utf8(text.value())) {
    return R::fail("Failed to read auth preferences file: stream did not contain valid UTF-8");
  }
  auto prefs = read_auth_preferences_json(text.value());
  if (!prefs) return R::fail("Failed to parse auth preferences: " + prefs.error());
  return prefs;
}

}  // namespace

json::Value to_value(const AuthPreferences& p) {
  return json::Object{{"rememberMe", p.remember_me},
                      {"rememberPassword", p.remember_password},
                      {"signInAutomatically", p.sign_in_automatically},
                      {"rememberedEmail", optional_text(p.remembered_email)},
                      {"encryptedPassword", optional_text(p.encrypted_password)}};
}

json::Value to_value(const RememberedCredentials& c) {
  // The array is [email, password], with null for either one that is missing.
  return json::Array{optional_text(c.email), optional_text(c.password)};
}

std::string write_auth_preferences_json(const AuthPreferences& p) { return json::write_value(to_value(p)); }
std::string write_auth_preferences_pretty(const AuthPreferences& p) { return detail::write_pretty(to_value(p)); }
std::string write_remembered_credentials_json(const RememberedCredentials& c) {
  return json::write_value(to_value(c));
}

Result<AuthPreferences> read_auth_preferences_json(std::string_view text) {
  return detail::read_text<AuthPreferences>(text);
}
Result<AuthPreferences> read_auth_preferences_value(const json::Value& value) {
  return detail::read_value<AuthPreferences>(value);
}

AuthPreferencesManager::AuthPreferencesManager(std::filesystem::path file_path) : file_path_(std::move(file_path)) {
  // With no parent folder in `file_path`, `key_path_` keeps its default value.
  if (const auto dir = file_path_.parent_path(); !dir.empty()) key_path_ = dir / kEncryptionKeyFileName;
  // A missing file is not an error: the default preferences stay. An unreadable or malformed file
  // is logged, the defaults stay, and the next save overwrites it.
  if (!path_exists(file_path_)) return;
  auto loaded = load(file_path_);
  if (loaded) {
    preferences_ = std::move(loaded).value();
  } else {
    std::cerr << "Failed to load auth preferences from disk: " << loaded.error() << std::endl;
  }
}

AuthPreferences AuthPreferencesManager::get_auth_preferences() const {
  std::lock_guard lock(mutex_);
  return preferences_;
}

Status AuthPreferencesManager::save() {
  // The lock is held through the whole write, so concurrent saves write one after another. Callers
  // must release `mutex_` before calling, as the two methods below do.
  std::lock_guard lock(mutex_);
  const std::string text = write_auth_preferences_pretty(preferences_);
  if (auto bad = check_utf8(text)) return Status::fail("Failed to serialize auth preferences: " + bad->message());
  if (const auto dir = file_path_.parent_path(); !dir.empty()) {
    if (auto made = make_directories(dir); !made) {
      return Status::fail("Failed to create storage directory: " + made.error());
    }
  }
  if (auto written = write_file_atomic(file_path_, text); !written) {
    return Status::fail("Failed to write auth preferences file: " + written.error());
  }
  return Status::ok();
}

Status AuthPreferencesManager::save_auth_preferences(const AuthPreferences& preferences,
                                                     const std::optional<std::string>& password) {
  // Built field by field, so the argument's `encrypted_password` is never copied. Only a password
  // given here with `remember_password` set gets stored, and a save without one does not carry the
  // earlier encrypted password over.
  AuthPreferences next;
  next.remember_me = preferences.remember_me;
  next.remember_password = preferences.remember_password;
  next.sign_in_automatically = preferences.sign_in_automatically;
  next.remembered_email = preferences.remembered_email;
  if (password && preferences.remember_password) {
    auto stored = encrypt_password(key_path_, *password);
    // An encryption failure returns before memory or the file changes.
    if (!stored) return Status::fail(stored.error());
    next.encrypted_password = std::move(stored).value();
  }
  {
    std::lock_guard lock(mutex_);
    // Memory is replaced before `save()`. If the write fails, memory holds the new preferences
    // while the file keeps the old ones.
    preferences_ = std::move(next);
  }
  return save();
}

Status AuthPreferencesManager::clear_auth_preferences() {
  {
    std::lock_guard lock(mutex_);
    preferences_ = AuthPreferences{};
  }
  return save();
}

Result<RememberedCredentials> AuthPreferencesManager::get_remembered_credentials() const {
  using R = Result<RememberedCredentials>;
  std::lock_guard lock(mutex_);
  RememberedCredentials out;
  out.email = preferences_.remembered_email;
  if (preferences_.encrypted_password) {
    auto plain = decrypt_password(key_path_, *preferences_.encrypted_password);
    // A password that fails to decrypt fails the whole call, email included.
    if (!plain) return R::fail(plain.error());
    out.password = std::move(plain).value();
  }
  return R::ok(std::move(out));
}

}  // namespace velmor::prefs
