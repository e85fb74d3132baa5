#pragma once

#include <QString>

#include "app/framework.hpp"
#include "bridge/args.hpp"

// The commands that reach the settings store and the remembered sign-in store. Each answers
// with the JSON text the preferences library writes, or an error text.
namespace velmor::commands {

struct StoreOutcome {
  bool ok = true;
  QString value;  // JSON text
  QString error;
};

StoreOutcome get_settings(app::App& app, bridge::ArgReader& args);
StoreOutcome reset_settings(app::App& app, bridge::ArgReader& args);
StoreOutcome update_file_settings(app::App& app, bridge::ArgReader& args);
StoreOutcome update_startup_settings(app::App& app, bridge::ArgReader& args);
StoreOutcome update_notification_settings(app::App& app, bridge::ArgReader& args);
StoreOutcome get_auth_preferences(app::App& app, bridge::ArgReader& args);
StoreOutcome save_auth_preferences(app::App& app, bridge::ArgReader& args);
StoreOutcome clear_auth_preferences(app::App& app, bridge::ArgReader& args);
StoreOutcome get_remembered_credentials(app::App& app, bridge::ArgReader& args);

}  // namespace velmor::commands
