/*
 * Describes each settings record field by field for the generic readers in detail/record_io.hpp
 * and builds the values that the writers print. Each record_desc specialization returns one static
 * table with two descriptive strings and, for each JSON key, two readers: one reads the field from
 * the text tokenizer and the other from an already parsed value. Nested sections reuse their own
 * tables through read_record_text and read_record_value. The public read and write functions only
 * choose the record type and pass on to the generic readers, json::write_value or
 * detail::write_pretty.
 */
#include "prefs/settings.hpp"

#include "prefs/detail/record_io.hpp"

namespace velmor::prefs {

namespace detail {

template <>
const RecordDesc<NotificationSettings>& record_desc<NotificationSettings>() {
  using T = NotificationSettings;
  // As a function-local static, the table is built once on first use, and C++ runs that
  // construction only once across threads. Its entries follow the struct's declared order, and the
  // element count in the second string matches the four entries, so both need updating whenever a
  // field is added.
  static const RecordDesc<T> desc{
      "struct NotificationSettings",
      "struct NotificationSettings with 4 elements",
      {
          {"enabled", false, [](TextReader& r, T& o) { o.enabled = r.read_bool(); },
           [](const json::Value& v, T& o) { o.enabled = value_bool(v); }},
          {"soundEnabled", false, [](TextReader& r, T& o) { o.sound_enabled = r.read_bool(); },
           [](const json::Value& v, T& o) { o.sound_enabled = value_bool(v); }},
          {"soundVolume", false, [](TextReader& r, T& o) { o.sound_volume = r.read_u8(); },
           [](const json::Value& v, T& o) { o.sound_volume = value_u8(v); }},
          {"desktopAlerts", false, [](TextReader& r, T& o) { o.desktop_alerts = r.read_bool(); },
           [](const json::Value& v, T& o) { o.desktop_alerts = value_bool(v); }},
      }};
  return desc;
}

template <>
const RecordDesc<StartupSettings>& record_desc<StartupSettings>() {
  using T = StartupSettings;
  // Same layout as the notification table, with two entries and a count of 2 to match.
  static const RecordDesc<T> desc{
      "struct StartupSettings",
      "struct StartupSettings with 2 elements",
      {
          {"autoLaunch", false, [](TextReader& r, T& o) { o.auto_launch = r.read_bool(); },
           [](const json::Value& v, T& o) { o.auto_launch = value_bool(v); }},
          {"startMinimized", false, [](TextReader& r, T& o) { o.start_minimized = r.read_bool(); },
           [](const json::Value& v, T& o) { o.start_minimized = value_bool(v); }},
      }};
  return desc;
}

template <>
const RecordDesc<FileSettings>& record_desc<FileSettings>() {
  using T = FileSettings;
  // Both readers of autoAcceptFrom go through the sequence-of-strings helpers, so that key needs a
  // list, not a single string.
  static const RecordDesc<T> desc{
      "struct FileSettings",
      "struct FileSettings with 2 elements",
      {
          {"downloadLocation", false, [](TextReader& r, T& o) { o.download_location = r.read_string(); },
           [](const json::Value& v, T& o) { o.download_location = value_string(v); }},
          {"autoAcceptFrom", false, [](TextReader& r, T& o) { o.auto_accept_from = r.read_string_seq(); },
           [](const json::Value& v, T& o) { o.auto_accept_from = value_string_seq(v); }},
      }};
  return desc;
}

template <>
const RecordDesc<AppSettings>& record_desc<AppSettings>() {
  using T = AppSettings;
  // Each section entry reads a whole nested record with the generic readers instantiated for that
  // section's type, so the three tables above are reused here unchanged.
  static const RecordDesc<T> desc{
      "struct AppSettings",
      "struct AppSettings with 3 elements",
      {
          {"notifications", false,
           [](TextReader& r, T& o) { o.notifications = read_record_text<NotificationSettings>(r); },
           [](const json::Value& v, T& o) { o.notifications = read_record_value<NotificationSettings>(v); }},
          {"startup", false, [](TextReader& r, T& o) { o.startup = read_record_text<StartupSettings>(r); },
           [](const json::Value& v, T& o) { o.startup = read_record_value<StartupSettings>(v); }},
          {"files", false, [](TextReader& r, T& o) { o.files = read_record_text<FileSettings>(r); },
           [](const json::Value& v, T& o) { o.files = read_record_value<FileSettings>(v); }},
      }};
  return desc;
}

}  // namespace detail

json::Value to_value(const NotificationSettings& s) {
  // Keys are listed in declared order, which is the order the writers put out. soundVolume is made
  // an unsigned Number explicitly so it keeps the Unsigned kind instead of going through the int
  // constructor.
  return json::Object{{"enabled", s.enabled},
                      {"soundEnabled", s.sound_enabled},
                      {"soundVolume", json::Number::from_unsigned(s.sound_volume)},
                      {"desktopAlerts", s.desktop_alerts}};
}

json::Value to_value(const StartupSettings& s) {
  return json::Object{{"autoLaunch", s.auto_launch}, {"startMinimized", s.start_minimized}};
}

json::Value to_value(const FileSettings& s) {
  // Copies each string into an array value after reserving room once; an empty list is written as
  // [].
  json::Array list;
  list.reserve(s.auto_accept_from.size());
  for (const auto& e : s.auto_accept_from) list.emplace_back(e);
  return json::Object{{"downloadLocation", s.download_location}, {"autoAcceptFrom", std::move(list)}};
}

// Nests the three section values in declared order, so the whole record is one object holding one
// object per section.
json::Value to_value(const AppSettings& s) {
  return json::Object{
      {"notifications", to_value(s.notifications)}, {"startup", to_value(s.startup)}, {"files", to_value(s.files)}};
}

// The compact writers go through json::write_value; only the whole record has the pretty form used
// for the file.
std::string write_app_settings_json(const AppSettings& s) { return json::write_value(to_value(s)); }
std::string write_notification_settings_json(const NotificationSettings& s) { return json::write_value(to_value(s)); }
std::string write_startup_settings_json(const StartupSettings& s) { return json::write_value(to_value(s)); }
std::string write_file_settings_json(const FileSettings& s) { return json::write_value(to_value(s)); }
std::string write_app_settings_pretty(const AppSettings& s) { return detail::write_pretty(to_value(s)); }

// Text readers report line and column; the value readers below take command arguments, whose
// members parse_value has already sorted by key.
Result<AppSettings> read_app_settings_json(std::string_view text) { return detail::read_text<AppSettings>(text); }
Result<NotificationSettings> read_notification_settings_json(std::string_view text) {
  return detail::read_text<NotificationSettings>(text);
}
Result<StartupSettings> read_startup_settings_json(std::string_view text) {
  return detail::read_text<StartupSettings>(text);
}
Result<FileSettings> read_file_settings_json(std::string_view text) { return detail::read_text<FileSettings>(text); }

Result<AppSettings> read_app_settings_value(const json::Value& value) {
  return detail::read_value<AppSettings>(value);
}
Result<NotificationSettings> read_notification_settings_value(const json::Value& value) {
  return detail::read_value<NotificationSettings>(value);
}
Result<StartupSettings> read_startup_settings_value(const json::Value& value) {
  return detail::read_value<StartupSettings>(value);
}
Result<FileSettings> read_file_settings_value(const json::Value& value) {
  return detail::read_value<FileSettings>(value);
}

}  // namespace velmor::prefs
