/*
 * Carries out bridge calls on the settings store and the remembered sign-in store, both looked up
 * in the app's shared state. Each command first fetches its store and fails with a "not available"
 * text when it is absent. Update commands then read one record argument through read_record, pass
 * it to the store (settings changes also get an event sink built from the app), and turn the
 * store's status into a StoreOutcome. Reads answer with JSON text written by the preferences
 * library, and changes that succeed answer with the JSON text null.
 */
#include "commands/store_commands.hpp"

#include "app/app_events.hpp"
#include "bridge/bridge.hpp"
#include "prefs/auth_preferences.hpp"
#include "prefs/settings_manager.hpp"

namespace velmor::commands {
namespace {

using prefs::AuthPreferencesManager;
using prefs::SettingsManager;

QString text(const std::string& s) { return QString::fromStdString(s); }

// The text is passed on as given; it is not checked that it parses.
StoreOutcome ok_json(const std::string& json) { return {true, text(json), {}}; }
// A successful change still answers with valid JSON, the literal null, rather than an empty value.
StoreOutcome ok_null() { return {true, QStringLiteral("null"), {}}; }
StoreOutcome fail(const std::string& e) { return {false, {}, text(e)}; }
StoreOutcome fail(const QString& e) { return {false, {}, e}; }

// A status that tests true becomes success with a null value; any other status has its error text
// returned as the failure.
StoreOutcome from_status(const prefs::Status& s) { return s ? ok_null() : fail(s.error()); }

// `what` is read as Latin-1, so callers pass plain literals such as "settings store".
StoreOutcome no_store(const char* what) { return fail(QStringLiteral("the %1 is not available").arg(QLatin1String(what))); }

// Reads the argument under `key` as a record with the library's reader; a value that is not
// such a record is an argument error naming the key.
template <class Reader>
auto read_record(bridge::ArgReader& args, const char* key, Reader reader) -> decltype(reader(prefs::json::Value{})) {
  using R = decltype(reader(prefs::json::Value{}));
  // If the reader already holds a failure, from this key or an earlier read, that error is
  // returned unchanged.
  const QJsonValue raw = args.value(key);
  if (!args.ok()) return R::fail(args.error().toStdString());
  // The Qt JSON value is written back to text and parsed again, because the preferences readers
  // take that library's own value type.
  auto parsed = prefs::json::parse_value(bridge::to_json_text(raw).toStdString());
  if (!parsed) {
    // The failure is recorded against `key`, so the returned text is the reader's message naming
    // the argument, not the bare parse error.
    args.fail(key, text(parsed.error()));
    return R::fail(args.error().toStdString());
  }
  // For example, update_file_settings passes read_file_settings_value, and a record that it
  // rejects is reported against "files".
  auto record = reader(parsed.value());
  if (!record) {
    args.fail(key, text(record.error()));
    return R::fail(args.error().toStdString());
  }
  return record;
}

}  // namespace

StoreOutcome get_settings(app::App& app, bridge::ArgReader&) {
  auto store = app.state<SettingsManager>();
  if (!store) return no_store("settings store");
  return ok_json(prefs::write_app_settings_json(store->get_settings()));
}

StoreOutcome reset_settings(app::App& app, bridge::ArgReader&) {
  auto store = app.state<SettingsManager>();
  if (!store) return no_store("settings store");
  // The sink wraps the app and goes to every settings change; the sign-in store's calls take none.
  app::AppEventSink sink(app);
  return from_status(store->reset_settings(sink));
}

StoreOutcome update_file_settings(app::App& app, bridge::ArgReader& args) {
  auto store = app.state<SettingsManager>();
  if (!store) return no_store("settings store");
  auto files = read_record(args, "files", [](const prefs::json::Value& v) { return prefs::read_file_settings_value(v); });
  if (!files) return fail(files.error());
  app::AppEventSink sink(app);
  return from_status(store->update_file_settings(sink, files.value()));
}

StoreOutcome update_startup_settings(app::App& app, bridge::ArgReader& args) {
  auto store = app.state<SettingsManager>();
  if (!store) return no_store("settings store");
  auto startup =
      read_record(args, "startup", [](const prefs::json::Value& v) { return prefs::read_startup_settings_value(v); });
  if (!startup) return fail(startup.error());
  app::AppEventSink sink(app);
  return from_status(store->update_startup_settings(sink, startup.value()));
}

StoreOutcome update_notification_settings(app::App& app, bridge::ArgReader& args) {
  auto store = app.state<SettingsManager>();
  if (!store) return no_store("settings store");
  auto notifications = read_record(
      args, "notifications", [](const prefs::json::Value& v) { return prefs::read_notification_settings_value(v); });
  if (!notifications) return fail(notifications.error());
  app::AppEventSink sink(app);
  return from_status(store->update_notification_settings(sink, notifications.value()));
}

StoreOutcome get_auth_preferences(app::App& app, bridge::ArgReader&) {
  auto store = app.state<AuthPreferencesManager>();
  if (!store) return no_store("remembered sign-in store");
  return ok_json(prefs::write_auth_preferences_json(store->get_auth_preferences()));
}

StoreOutcome save_auth_preferences(app::App& app, bridge::ArgReader& args) {
  auto store = app.state<AuthPreferencesManager>();
  if (!store) return no_store("remembered sign-in store");
  auto preferences = read_record(
      args, "preferences", [](const prefs::json::Value& v) { return prefs::read_auth_preferences_value(v); });
  if (!preferences) return fail(preferences.error());
  // Any error from reading "password" is reported before the store is touched.
  const auto password = args.optional_string("password");
  if (!args.ok()) return fail(args.error());
  std::optional<std::string> pw;
  // The password is converted only when present; otherwise std::nullopt reaches the store.
  if (password) pw = password->toStdString();
  return from_status(store->save_auth_preferences(preferences.value(), pw));
}

StoreOutcome clear_auth_preferences(app::App& app, bridge::ArgReader&) {
  auto store = app.state<AuthPreferencesManager>();
  if (!store) return no_store("remembered sign-in store");
  return from_status(store->clear_auth_preferences());
}

StoreOutcome get_remembered_credentials(app::App& app, bridge::ArgReader&) {
  auto store = app.state<AuthPreferencesManager>();
  if (!store) return no_store("remembered sign-in store");
  // Unlike the other reads, fetching credentials can fail, and that error text is returned in
  // place of JSON.
  auto creds = store->get_remembered_credentials();
  if (!creds) return fail(creds.error());
  return ok_json(prefs::write_remembered_credentials_json(creds.value()));
}

}  // namespace velmor::commands
