// The settings store: the user's AppSettings for the life of the process,
// kept in settings.json (pretty form) and announced to every window.
#pragma once

#include <filesystem>
#include <mutex>

#include "prefs/event_sink.hpp"
#include "prefs/result.hpp"
#include "prefs/settings.hpp"

namespace velmor::prefs {

class SettingsManager {
 public:
  inline static constexpr const char* kFileName = "settings.json";

  // Loads the file once. No file: defaults, silently. A file that cannot be
  // read or is not a valid record: one line "Failed to load settings from
  // disk: <error>" on standard error, defaults, and the file is left as it is.
  explicit SettingsManager(std::filesystem::path file_path);

  SettingsManager(const SettingsManager&) = delete;
  SettingsManager& operator=(const SettingsManager&) = delete;

  const std::filesystem::path& file_path() const { return file_path_; }

  // A copy of the current record.
  AppSettings get_settings() const;

  // Replace one section, save, then emit "settings-changed" with
  // {"<section>": <section>}. A failed save keeps the change in memory and
  // emits nothing.
  Status update_notification_settings(EventSink& app, const NotificationSettings& notifications);
  Status update_startup_settings(EventSink& app, const StartupSettings& startup);
  Status update_file_settings(EventSink& app, const FileSettings& files);

  // Back to the defaults, save, then emit "settings-reset" with the record.
  Status reset_settings(EventSink& app);

  // Writes the current record. Errors: "Failed to serialize settings: ",
  // "Failed to create storage directory: ", "Failed to write settings file: "
  // followed by the cause.
  Status save();

 private:
  std::filesystem::path file_path_;
  mutable std::mutex mutex_;
  AppSettings settings_;
};

}  // namespace velmor::prefs
