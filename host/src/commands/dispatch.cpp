// The program's own commands: picked by exact name, arguments read by key in table order.
// Synchronous commands run here on the main thread; asynchronous ones run as tasks on the
// worker pool and answer from there.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

#include <iostream>

#include "app/profile.hpp"
#include "app/run.hpp"
#include "bridge/args.hpp"
#include "bridge/bytes.hpp"
#include "commands/commands.hpp"
#include "plugins/autostart/autostart.hpp"
#include "plugins/notification/notification.hpp"

#include "commands/store_commands.hpp"

namespace velmor::app {
namespace {

// What a command body answers: a JSON value or an error text.
struct Outcome {
  // When ok is true, the reply is json if it is set, else value; when ok is false, only error is
  // used.
  bool ok = true;
  QJsonValue value;
  QString error;
  // Passed to the responder as it is, with no parse and no re-serialization.
  std::optional<QString> json;  // a reply already written as JSON text
  static Outcome reply(QJsonValue v = QJsonValue::Null) { return {true, std::move(v), {}, std::nullopt}; }
  static Outcome reply_json(QString json) { return {true, {}, {}, std::move(json)}; }
  static Outcome fail(QString e) { return {false, {}, std::move(e), std::nullopt}; }
};

using Body = Outcome (*)(App& app, const bridge::CallContext& ctx, bridge::ArgReader& args);

// Matched by exact name; async sends the body to the worker pool instead of running it on the
// caller's thread.
struct Command {
  const char* name;
  bool async;
  Body body;
};

// Placed after all the reads of a body, so one check covers them and answers the reader's error
// text as the failure.
#define VELMOR_READ_OR_FAIL(reader) \
  if (!(reader).ok()) return Outcome::fail((reader).error())

// Hands `fn` to the main thread (tasks never touch windows themselves).
template <class Fn>
void on_main_thread(Fn fn) {
  // Queued on the application object's thread, so fn runs on a later turn of the main event loop,
  // even when it is called from the main thread.
  QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

Outcome save_file(App& app, const bridge::CallContext& ctx, bridge::ArgReader& args) {
  // The bytes are read through the uploads state for the calling window's label.
  const QByteArray data = args.bytes("fileData", app.state<bridge::ByteUploads>().get(), ctx.label);
  const QString filename = args.string("filename");
  // Optional, after the table's arguments: true keeps an existing file of that name and saves under
  // the first free name instead (a received file); absent or false replaces it.
  const bool keep_existing = args.optional_boolean("keepExisting").value_or(false);
  VELMOR_READ_OR_FAIL(args);
  // With keepExisting true and "a.bin" already present, the file is saved as "a (1).bin";
  // otherwise "a.bin" is replaced as a whole.
  auto saved =
      commands::save_file(data, filename, keep_existing ? commands::SaveMode::FreeName : commands::SaveMode::Replace);
  if (!saved.error.isEmpty()) return Outcome::fail(saved.error);
  return Outcome::reply(saved.path);
}

Outcome play_sound(App&, const bridge::CallContext&, bridge::ArgReader& args) {
  const QString type = args.string("soundType");
  const float volume = args.float32("volume");
  VELMOR_READ_OR_FAIL(args);
  const auto file = commands::sound_file_for_type(type);
  // Arguments are read first, so a bad volume fails with the reader's text before an unknown type
  // is reported.
  if (!file) return Outcome::fail(QStringLiteral("Unknown sound type: ") + type);
  // For "nudge" at volume 1.4, the payload holds soundFile "sounds/nudge.mp3" and volume 1.0.
  QJsonObject payload{{QStringLiteral("soundFile"), QStringLiteral("sounds/") + *file},
                      {QStringLiteral("volume"), commands::clamp_volume(volume)}};
  const QString json = bridge::to_json_text(payload);
  // This body runs on a worker task, so the event is raised from the main thread; the running
  // instance is looked up again there rather than captured.
  on_main_thread([json] {
    if (App* running = App::instance()) running->emit_all(QStringLiteral("play-sound"), json);
  });
  return Outcome::reply();
}

Outcome get_profile(App& app, const bridge::CallContext&, bridge::ArgReader&) {
  auto state = app.state<ProfileState>();
  // A missing profile state and a profile without a name both answer null, not an error.
  if (!state || !state->name) return Outcome::reply(QJsonValue::Null);
  return Outcome::reply(*state->name);
}

Outcome read_file_bytes(App& app, const bridge::CallContext& ctx, bridge::ArgReader& args) {
  const QString path = args.string("path");
  VELMOR_READ_OR_FAIL(args);
  auto read = commands::read_file_bytes(path);
  if (!read.ok) return Outcome::fail(read.error);
  auto blobs = app.state<bridge::BlobStore>();
  if (!blobs) return Outcome::fail(QStringLiteral("Failed to read file '%1': no byte channel").arg(path));
  // The blob is stored for the calling window; the reply gives a URL under kBlobReplyKey instead
  // of the bytes, so the page fetches them separately.
  const auto blob = blobs->put(std::move(read.data), ctx.label);
  // A refusal from the store keeps the "Failed to read file" form that read_file_bytes uses for
  // its own errors.
  if (!blob.error.isEmpty()) return Outcome::fail(QStringLiteral("Failed to read file '%1': %2").arg(path, blob.error));
  return Outcome::reply(QJsonObject{{QLatin1String(bridge::kBlobReplyKey), QStringLiteral("app://localhost") + blob.path}});
}

Outcome set_auto_launch(App& app, const bridge::CallContext&, bridge::ArgReader& args) {
  const bool enabled = args.boolean("enabled");
  VELMOR_READ_OR_FAIL(args);
  auto autostart = app.state<plugins::AutostartService>();
  // Empty means success; a missing autostart service counts as a failure with its own cause.
  std::optional<QString> error;
  if (!autostart) {
    error = QStringLiteral("start with the system is not available");
  } else {
    error = enabled ? autostart->enable() : autostart->disable();
  }
  if (error) {
    return Outcome::fail((enabled ? QStringLiteral("Failed to enable auto-launch: ")
                                  : QStringLiteral("Failed to disable auto-launch: ")) +
                         *error);
  }
  return Outcome::reply();
}

Outcome open_chat_window(App& app, const bridge::CallContext& ctx, bridge::ArgReader& args) {
  // Checked before any argument is read, so a caller without a window gets this text even when its
  // arguments are bad.
  if (!ctx.window()) return Outcome::fail(QStringLiteral("the calling page has no window of its own"));
  const QString dialog_window = args.string("dialogWindow");
  const auto contact_name = args.optional_string("contactName");
  VELMOR_READ_OR_FAIL(args);
  const auto request = commands::chat_window_request(dialog_window, contact_name);
  // What the user types from the double click on is for the conversation window, also before it has the focus.
  WebWindow* caller = app.window(ctx.label);
  // The window is reused rather than created twice: a minimized one is restored, then it is
  // raised, activated and given the caller's keystrokes.
  if (WebWindow* existing = app.window(request.label)) {
    if (existing->isMinimized()) existing->showNormal();
    existing->raise();
    existing->activateWindow();
    if (caller) caller->hand_keys_to(existing);
    return Outcome::reply();
  }
  WindowOptions options;
  options.label = request.label;
  options.url = request.url;
  options.title = request.title;
  // A frameless, transparent window centred on screen, 630 by 530, which may not be resized below
  // 600 by 500.
  options.width = 630;
  options.height = 530;
  options.min_width = 600;
  options.min_height = 500;
  options.resizable = true;
  options.decorations = false;
  options.transparent = true;
  options.center = true;
  auto created = app.create_window(options);
  // The error text from window creation is passed to the page unchanged.
  if (!created.window) return Outcome::fail(created.error);
  if (caller) caller->hand_keys_to(created.window);
  return Outcome::reply();
}

Outcome open_file_dialog(App&, const bridge::CallContext&, bridge::ArgReader&) {
  // Always rejects, whatever the arguments.
  return Outcome::fail(QStringLiteral("File dialog should be handled from frontend"));
}

Outcome show_notification(App& app, const bridge::CallContext&, bridge::ArgReader& args) {
  const QString title = args.string("title");
  const QString body = args.string("body");
  VELMOR_READ_OR_FAIL(args);
  auto service = app.state<plugins::NotificationService>();
  std::cout << "Notification permission state: "
            << (service ? service->permission_state() : QStringLiteral("Granted")).toStdString() << std::endl;
  std::optional<QString> error =
      service ? service->show(title, body, QStringLiteral("default")) : QStringLiteral("no notification service");
  if (error) {
    std::cerr << "Failed to show notification: " << error->toStdString() << std::endl;
    return Outcome::fail(QStringLiteral("Failed to show notification: ") + *error);
  }
  std::cout << "Notification shown successfully" << std::endl;
  return Outcome::reply();
}

Outcome request_notification_permission(App& app, const bridge::CallContext&, bridge::ArgReader&) {
  auto service = app.state<plugins::NotificationService>();
  // Answers "Granted" when no notification service is present.
  const QString state = service ? service->permission_state() : QStringLiteral("Granted");
  std::cout << "Notification permission: " << state.toStdString() << std::endl;
  return Outcome::reply(state);
}

// The store commands answer with JSON text written by the preferences library.
#define VELMOR_STORE_COMMAND(fn)                                                          \
  Outcome fn(App& app, const bridge::CallContext&, bridge::ArgReader& args) {             \
    auto r = commands::fn(app, args);                                                     \
    if (!r.ok) return Outcome::fail(r.error);                                             \
    return Outcome::reply_json(r.value);                                                  \
  }
// Each line expands to a body that calls the store function of the same name and passes on its
// JSON text or its error.
VELMOR_STORE_COMMAND(get_settings)
VELMOR_STORE_COMMAND(reset_settings)
VELMOR_STORE_COMMAND(get_auth_preferences)
VELMOR_STORE_COMMAND(update_file_settings)
VELMOR_STORE_COMMAND(save_auth_preferences)
VELMOR_STORE_COMMAND(clear_auth_preferences)
VELMOR_STORE_COMMAND(update_startup_settings)
VELMOR_STORE_COMMAND(get_remembered_credentials)
VELMOR_STORE_COMMAND(update_notification_settings)
#undef VELMOR_STORE_COMMAND

constexpr bool kSync = false;
constexpr bool kAsync = true;

// Searched in order for the first exact name, so only the first of any duplicate name could ever
// run.
const Command kCommands[] = {
    {"save_file", kAsync, save_file},
    {"play_sound", kAsync, play_sound},
    {"get_profile", kSync, get_profile},
    {"get_settings", kSync, get_settings},
    {"reset_settings", kSync, reset_settings},
    {"read_file_bytes", kAsync, read_file_bytes},
    {"set_auto_launch", kAsync, set_auto_launch},
    {"open_chat_window", kSync, open_chat_window},
    {"open_file_dialog", kAsync, open_file_dialog},
    {"show_notification", kAsync, show_notification},
    {"get_auth_preferences", kSync, get_auth_preferences},
    {"update_file_settings", kSync, update_file_settings},
    {"save_auth_preferences", kSync, save_auth_preferences},
    {"clear_auth_preferences", kSync, clear_auth_preferences},
    {"update_startup_settings", kSync, update_startup_settings},
    {"get_remembered_credentials", kSync, get_remembered_credentials},
    {"update_notification_settings", kSync, update_notification_settings},
    {"request_notification_permission", kSync, request_notification_permission},
};

void answer(const bridge::Responder& responder, const Outcome& outcome) {
  // JSON text takes precedence over value whenever both could apply.
  if (outcome.ok && outcome.json) {
    responder.resolve_json(*outcome.json);
  } else if (outcome.ok) {
    responder.resolve(outcome.value);
  } else {
    responder.reject(outcome.error);
  }
}

}  // namespace

void dispatch_app_command(const bridge::CallContext& ctx, const QString& name, const QJsonObject& args,
                          bridge::Responder responder) {
  const Command* command = nullptr;
  for (const auto& c : kCommands) {
    if (name == QLatin1String(c.name)) {
      command = &c;
      break;
    }
  }
  App* app = App::instance();
  // An unknown name and a program with no running instance get the same command-not-found
  // rejection.
  if (!command || !app) {
    responder.reject(bridge::command_not_found(name));
    return;
  }
  // Synchronous commands build their reader and answer before this call returns.
  if (!command->async) {
    bridge::ArgReader reader(name, args);
    answer(responder, command->body(*app, ctx, reader));
    return;
  }
  // The task keeps its own copies of the call context, name, arguments and responder, because this
  // function returns before the task runs; the body pointer is captured, so the table is not
  // consulted again.
  app->spawn([app, ctx, name, args, responder, body = command->body] {
    bridge::ArgReader reader(name, args);
    answer(responder, body(*app, ctx, reader));
  });
}

}  // namespace velmor::app
