// The user's settings record and its JSON form.
//
// JSON keys are camelCase and written in the declared order of the fields.
// Readers accept the object form (members in any order, unknown keys
// skipped) and the array form (values in declared order); they return an
// error text and never a partly read record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/json.hpp"
#include "prefs/result.hpp"

namespace velmor::prefs {

struct NotificationSettings {
  bool enabled = true;             // "enabled"
  bool sound_enabled = true;       // "soundEnabled"
  std::uint8_t sound_volume = 80;  // "soundVolume", percent
  bool desktop_alerts = true;      // "desktopAlerts"
  bool operator==(const NotificationSettings&) const = default;
};

struct StartupSettings {
  bool auto_launch = false;      // "autoLaunch"
  bool start_minimized = false;  // "startMinimized"
  bool operator==(const StartupSettings&) const = default;
};

struct FileSettings {
  std::string download_location;              // "downloadLocation", empty: none chosen
  std::vector<std::string> auto_accept_from;  // "autoAcceptFrom"
  bool operator==(const FileSettings&) const = default;
};

struct AppSettings {
  NotificationSettings notifications;  // "notifications"
  StartupSettings startup;             // "startup"
  FileSettings files;                  // "files"
  bool operator==(const AppSettings&) const = default;
};

// --- writers (compact: no whitespace at all) --------------------------------
std::string write_app_settings_json(const AppSettings& s);
std::string write_notification_settings_json(const NotificationSettings& s);
std::string write_startup_settings_json(const StartupSettings& s);
std::string write_file_settings_json(const FileSettings& s);
// The settings file form: two-space indentation, no line break at the end.
std::string write_app_settings_pretty(const AppSettings& s);

// As parsed values (for callers that embed a record in a larger reply).
json::Value to_value(const AppSettings& s);
json::Value to_value(const NotificationSettings& s);
json::Value to_value(const StartupSettings& s);
json::Value to_value(const FileSettings& s);

// --- readers from text (errors end with " at line <l> column <c>") ----------
Result<AppSettings> read_app_settings_json(std::string_view text);
Result<NotificationSettings> read_notification_settings_json(std::string_view text);
Result<StartupSettings> read_startup_settings_json(std::string_view text);
Result<FileSettings> read_file_settings_json(std::string_view text);

// --- readers from a parsed value (command arguments; no position) -----------
Result<AppSettings> read_app_settings_value(const json::Value& value);
Result<NotificationSettings> read_notification_settings_value(const json::Value& value);
Result<StartupSettings> read_startup_settings_value(const json::Value& value);
Result<FileSettings> read_file_settings_value(const json::Value& value);

}  // namespace velmor::prefs
