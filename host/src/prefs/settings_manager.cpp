/*
 * Keeps one AppSettings in memory behind a mutex, loads it from the file once at construction, and
 * writes the whole record back after every change. Each update or reset replaces the record under
 * the lock, releases the lock and calls save. Only after the save succeeds does it send an event
 * to every window through the EventSink.
 */
#include "prefs/settings_manager.hpp"

#include <iostream>

#include "prefs/file_io.hpp"
#include "prefs/utf8.hpp"

namespace velmor::prefs {

namespace {

Result<AppSettings> load(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (!text) return Result<AppSettings>::fail("Failed to read settings file: " + text.error());
  // The UTF-8 check runs before parsing so that bad bytes get this fixed message instead of a
  // parser error.
  if (!is_valid_utf8(text.value())) {
    return Result<AppSettings>::fail("Failed to read settings file: stream did not contain valid UTF-8");
  }
  auto settings = read_app_settings_json(text.value());
  if (!settings) return Result<AppSettings>::fail("Failed to parse settings: " + settings.error());
  return settings;
}

}  // namespace

SettingsManager::SettingsManager(std::filesystem::path file_path) : file_path_(std::move(file_path)) {
  // A path whose metadata cannot be read counts as absent and leaves the defaults with no message.
  if (!path_exists(file_path_)) return;
  auto loaded = load(file_path_);
  if (loaded) {
    settings_ = std::move(loaded).value();
  } else {
    std::cerr << "Failed to load settings from disk: " << loaded.error() << std::endl;
  }
}

AppSettings SettingsManager::get_settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

Status SettingsManager::save() {
  // The lock is held through the whole write, so concurrent saves run one after another, and each
  // writes a whole record.
  std::lock_guard lock(mutex_);
  const std::string text = write_app_settings_pretty(settings_);
  // append_string copies bytes of 0x80 and above as they are, so a string with bad UTF-8 would
  // reach the output; this check stops the save before anything is written.
  if (auto bad = check_utf8(text)) return Status::fail("Failed to serialize settings: " + bad->message());
  // A bare file name has an empty parent, so no directory is created for it.
  if (const auto dir = file_path_.parent_path(); !dir.empty()) {
    if (auto made = make_directories(dir); !made) {
      return Status::fail("Failed to create storage directory: " + made.error());
    }
  }
  if (auto written = write_file_atomic(file_path_, text); !written) {
    return Status::fail("Failed to write settings file: " + written.error());
  }
  return Status::ok();
}

namespace {

// A window that cannot take the event does not undo the change.
void emit_quietly(EventSink& app, std::string_view event, const std::string& payload) {
  try {
    app.emit_all(event, payload);
  } catch (...) {
  }
}

// Example: "startup" gives {"startup":{"autoLaunch":false,"startMinimized":false}}.
std::string section_payload(const char* key, const json::Value& section) {
  return json::write_value(json::Object{{key, section}});
}

}  // namespace

Status SettingsManager::update_notification_settings(EventSink& app, const NotificationSettings& notifications) {
  {
    // The lock is released before save because save takes the same non-recursive mutex, and
    // calling it inside this scope would deadlock.
    std::lock_guard lock(mutex_);
    settings_.notifications = notifications;
  }
  if (auto saved = save(); !saved) return saved;
  emit_quietly(app, kSettingsChangedEvent, section_payload("notifications", to_value(notifications)));
  return Status::ok();
}

Status SettingsManager::update_startup_settings(EventSink& app, const StartupSettings& startup) {
  {
    std::lock_guard lock(mutex_);
    settings_.startup = startup;
  }
  if (auto saved = save(); !saved) return saved;
  emit_quietly(app, kSettingsChangedEvent, section_payload("startup", to_value(startup)));
  return Status::ok();
}

Status SettingsManager::update_file_settings(EventSink& app, const FileSettings& files) {
  {
    std::lock_guard lock(mutex_);
    settings_.files = files;
  }
  if (auto saved = save(); !saved) return saved;
  emit_quietly(app, kSettingsChangedEvent, section_payload("files", to_value(files)));
  return Status::ok();
}

Status SettingsManager::reset_settings(EventSink& app) {
  {
    std::lock_guard lock(mutex_);
    settings_ = AppSettings{};
  }
  if (auto saved = save(); !saved) return saved;
  emit_quietly(app, kSettingsResetEvent, write_app_settings_json(get_settings()));
  return Status::ok();
}

}  // namespace velmor::prefs
