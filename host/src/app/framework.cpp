/*
 * Holds the builder that collects plug-ins and callbacks, and the running App that owns the web
 * profile, the app-scheme handler, the operation table and the windows. run creates the Qt
 * application and moves everything into App. It then builds each plug-in, creates the start-up
 * windows, calls setup and enters the event loop; any failure on the way ends the process. Pages
 * call in through dispatch, which checks the page origin, then the permission check, then looks
 * the name up among registered operations or hands it to the command callback. A global pointer
 * set in App's constructor lets App::instance reach the running App.
 */
#include "app/framework.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QPixmap>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdlib>
#include <iostream>

#include "app/platform_ops.hpp"
#include "assets/scheme_handler.hpp"
#include "bridge/bytes.hpp"
#include "bridge/capabilities.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace velmor::app {

// ---- builder -------------------------------------------------------------

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  // Plug-ins keep the order they were added in, and that order is used for build, window_created,
  // window_event, guest scripts and exiting.
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupCallback callback) {
  // A second call replaces the earlier setup callback, while on_window_event accumulates
  // listeners.
  setup_ = std::move(callback);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventCallback callback) {
  window_listeners_.push_back(std::move(callback));
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandCallback callback) {
  // Only one command handler is kept; it receives every name that does not start with "plugin:".
  commands_ = std::move(callback);
  return *this;
}

namespace {
[[noreturn]] void fail_startup(const QString& text) {
  std::cerr << text.toStdString() << std::endl;
  // Writes the error to stderr and ends the process at once with status 101, without unwinding and
  // without exit work.
  std::exit(101);
}
}  // namespace

int AppBuilder::run(AppContext context) {
  // Done before the QApplication exists, as Qt requires for custom URL schemes.
  assets::register_app_scheme();
  // Qt must not read the process arguments: the program has none of its own.
  static int argc = 1;
  static char arg0[] = "velmor-messenger";
  static char* argv[] = {arg0, nullptr};
  // Must be set before the QApplication is constructed, as Qt WebEngine needs.
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(context.identity.product_name);
  QApplication::setApplicationVersion(context.identity.version);
  // Closing the last window does not quit; quitting goes through App::exit or the loop's own quit.
  QApplication::setQuitOnLastWindowClosed(false);

  // The builder's members are moved out here, so a second run on the same builder would start with
  // none of them.
  App app(std::move(context), std::move(plugins_), std::move(window_listeners_), std::move(commands_));
  for (const auto& plugin : app.plugins()) {
    // Plug-ins are built after App's constructor has registered the core, byte and platform
    // operations; one error message aborts the whole start.
    if (auto error = plugin->build(app)) {
      fail_startup(QStringLiteral("error while running application: failed to build plug-in %1: %2")
                       .arg(plugin->name(), *error));
    }
  }
  QApplication::setWindowIcon(app.default_icon());

  // Start-up windows are created only after every plug-in is built, so window_created reaches all
  // of them.
  for (const auto& options : app.context().windows) {
    auto created = app.create_window(options);
    if (!created.window) {
      fail_startup(QStringLiteral("error while running application: failed to create window %1: %2")
                       .arg(options.label, created.error));
    }
  }
  // setup runs last, when all start-up windows exist.
  if (setup_) {
    if (auto error = setup_(app)) {
      fail_startup(QStringLiteral("error while running application: setup failed: %1").arg(*error));
    }
  }
  // Exit work is hooked to aboutToQuit and also called after exec returns; the flag in
  // run_exit_work makes the second call do nothing.
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, [&app] { app.run_exit_work(); });
  const int code = QApplication::exec();
  app.run_exit_work();
  return code;
}

// ---- running application -----------------------------------------------

namespace {
App* g_app = nullptr;
}

// Null before an App is constructed and after it is destroyed.
App* App::instance() { return g_app; }

App::App(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, std::vector<WindowEventCallback> listeners,
         CommandCallback commands)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      listeners_(std::move(listeners)),
      commands_(std::move(commands)) {
  // Both the handler and the profile are parented to qApp, so Qt deletes them with the
  // application, not with App.
  scheme_ = new assets::AppSchemeHandler(*context_.assets, qApp);
  profile_ = new QWebEngineProfile(QStringLiteral("velmor"), qApp);
  // Without a data directory, the profile keeps Qt's default storage and cache paths.
  if (auto dir = app_data_dir()) {
    const QString base = QString::fromStdString((*dir / "webview").string());
    profile_->setPersistentStoragePath(base + QStringLiteral("/storage"));
    profile_->setCachePath(base + QStringLiteral("/cache"));
  }
  // Cookies are never written to disk, even when storage paths are set.
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(assets::kScheme, scheme_);

  // Set before operations are registered, so instance() already returns this App while
  // register_platform_operations runs.
  g_app = this;
  register_core_operations();
  register_byte_channel();
  register_platform_operations(*this);
  // Checked on every "plugin:" call by window label and operation name only; the lambda ignores
  // the arguments.
  auto capabilities = std::make_shared<bridge::CapabilityTable>(context_.capabilities);
  manage(capabilities);
  set_permission_check([capabilities](const QString& label, const QString& operation, const QJsonObject&) {
    return capabilities->check(label, operation);
  });

  QWebEngineScript script;
  script.setName(QStringLiteral("velmor-guest"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  // Injected at document creation into the main world of top-level frames only, so the guest code
  // exists before page scripts run, and subframes do not get it.
  script.setRunsOnSubFrames(false);
  // Built here, so each plug-in's guest_script is called before that plug-in's build has run.
  script.setSourceCode(guest_scripts_source());
  profile_->scripts()->insert(script);
}

App::~App() {
  // The global is cleared only if it still points at this App.
  if (g_app == this) g_app = nullptr;
  for (auto& w : windows_) {
    if (w) {
      // Signals are cut before deletion so the window cannot call back into an App that is being
      // destroyed; entries whose window is already gone are skipped.
      w->disconnect();
      delete w.data();
    }
  }
}

QIcon App::default_icon() const {
  if (!context_.default_icon) return {};
  // Stride is 32 * 4 = 128 bytes per row; the QImage only wraps the icon array, so copy() takes
  // its own pixels before the conversion.
  QImage image(context_.default_icon->data(), kDefaultIconSide, kDefaultIconSide, kDefaultIconSide * 4,
               QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

// Example on Linux with XDG_DATA_HOME unset and HOME=/home/u: /home/u/.local/share/ plus the
// identifier. A relative XDG_DATA_HOME is ignored, and a missing HOME or APPDATA gives no
// directory.
std::optional<std::filesystem::path> App::app_data_dir() const {
  std::filesystem::path base;
#if defined(_WIN32)
  const QString appdata = qEnvironmentVariable("APPDATA");
  if (appdata.isEmpty()) return std::nullopt;
  base = std::filesystem::path(appdata.toStdWString());
#elif defined(__APPLE__)
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) return std::nullopt;
  base = std::filesystem::path(home.toStdString()) / "Library" / "Application Support";
#else
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
    base = std::filesystem::path(xdg.toStdString());
  } else {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) return std::nullopt;
    base = std::filesystem::path(home.toStdString()) / ".local" / "share";
  }
#endif
  return base / context_.identity.identifier.toStdString();
}

QUrl App::page_url(const QString& url) const {
  // about:blank and absolute http, https or app-scheme URLs pass unchanged; anything else is
  // treated as a path into the front end.
  if (url == QLatin1String("about:blank")) return QUrl(url);
  const QUrl given(url);
  if (given.scheme() == QLatin1String("http") || given.scheme() == QLatin1String("https") ||
      given.scheme() == QLatin1String(assets::kScheme)) {
    return given;
  }
  QString path = url;
  if (!path.startsWith('/')) path.prepend('/');
  if (context_.build.use_dev_server) return QUrl(context_.build.dev_url + path);
  return QUrl(assets::app_url(path));
}

App::CreateResult App::create_window(const WindowOptions& options) {
  // The label is checked, and a duplicate refused, before anything is created, so windows_ holds
  // one window per label.
  if (!is_valid_window_label(options.label)) {
    return {nullptr, QStringLiteral("window label `%1` is invalid: only letters, digits and - / : _ are allowed")
                         .arg(options.label)};
  }
  if (window(options.label)) {
    return {nullptr, QStringLiteral("a window with the label `%1` already exists").arg(options.label)};
  }
  QWebEngineProfile* profile = profile_;
  if (options.incognito) {
    // An incognito window gets its own off-the-record profile with the same scheme handler and the
    // guest scripts copied from the main profile; it is parented to qApp, so it lives until the
    // application ends.
    profile = new QWebEngineProfile(qApp);  // off the record
    profile->installUrlSchemeHandler(assets::kScheme, scheme_);
    profile->scripts()->insert(profile_->scripts()->toList());
  }
  auto* w = new WebWindow(*this, options, profile);
  // The window is registered before window_created runs, so plug-ins can already find it by label.
  windows_.insert(options.label, w);
  for (const auto& plugin : plugins_) plugin->window_created(*w);
  // fullscreen wins over maximized, and focus is applied only to a visible window.
  if (options.visible) {
    if (options.fullscreen) {
      w->showFullScreen();
    } else if (options.maximized) {
      w->showMaximized();
    } else {
      w->show();
    }
    if (options.focus) {
      w->raise();
      w->activateWindow();
    }
  }
  return {w, {}};
}

WebWindow* App::window(const QString& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->data();
}

QList<WebWindow*> App::windows() const {
  QList<WebWindow*> out;
  for (const auto& w : windows_) {
    if (w) out.push_back(w.data());
  }
  return out;
}

void App::emit_all(const QString& name, const QString& payload_json) {
  for (WebWindow* w : windows()) w->deliver_event(name, payload_json);
}

void App::emit_to(const QString& label, const QString& name, const QString& payload_json) {
  if (WebWindow* w = window(label)) w->deliver_event(name, payload_json);
}

void App::add_operation(const QString& name, Operation operation) { operations_.insert(name, std::move(operation)); }

void App::set_permission_check(PermissionCheck check) { permission_check_ = std::move(check); }

bool App::is_own_origin(const QUrl& url) const {
  // The own origin is the app scheme on its fixed host, plus, in a development build, the dev
  // server's exact scheme, host and port.
  if (url.scheme() == QLatin1String(assets::kScheme) && url.host() == QLatin1String(assets::kHost)) return true;
  if (context_.build.use_dev_server) {
    const QUrl dev(context_.build.dev_url);
    return url.scheme() == dev.scheme() && url.host() == dev.host() && url.port() == dev.port();
  }
  return false;
}

void App::dispatch(const bridge::CallContext& ctx, const QString& name, const QJsonObject& args,
                   bridge::Responder responder) {
  // Only the program's own pages reach the host; a page of any other origin gets nothing.
  if (ctx.window && ctx.window->page() && !is_own_origin(ctx.window->page()->url())) {
    responder.reject(QStringLiteral("%1 not allowed: the page at %2 is not one of the program's pages")
                         .arg(name, ctx.window->page()->url().toDisplayString(QUrl::RemovePath | QUrl::RemoveQuery)));
    return;
  }
  if (name.startsWith(QLatin1String("plugin:"))) {
    // Only "plugin:" names go through the permission check; with no check set, every registered
    // operation is allowed.
    if (permission_check_) {
      if (auto refusal = permission_check_(ctx.label, name, args)) {
        responder.reject(*refusal);
        return;
      }
    }
    auto it = operations_.find(name);
    if (it == operations_.end()) {
      responder.reject(QStringLiteral("%1 is not available in this host").arg(name));
      return;
    }
    (*it)(ctx, name, args, std::move(responder));
    return;
  }
  // Every other name goes to the single command callback.
  if (!commands_) {
    responder.reject(QStringLiteral("command %1 not found").arg(name));
    return;
  }
  commands_(ctx, name, args, std::move(responder));
}

void App::upload_chunk(const bridge::CallContext& ctx, const QString& upload_id, const QString& base64,
                       bridge::Responder responder) {
  // Same origin rule as dispatch, but uploads skip the permission check and go straight to the
  // upload store.
  if (ctx.window && ctx.window->page() && !is_own_origin(ctx.window->page()->url())) {
    responder.reject(QStringLiteral("uploads not allowed: the page is not one of the program's pages"));
    return;
  }
  auto uploads = state<bridge::ByteUploads>();
  auto result = uploads->append(upload_id, base64);
  if (!result.error.isEmpty()) {
    responder.reject(result.error);
  } else {
    responder.resolve(result.id);
  }
}

// Plug-ins see the event first, then the window gets close-requested as a page event, then the
// builder's listeners run; listeners therefore see any change a plug-in made to event.
void App::window_event(WebWindow& window, WindowEvent& event) {
  for (const auto& plugin : plugins_) plugin->window_event(*this, window, event);
  if (event.kind == WindowEvent::Kind::CloseRequested) {
    emit_to(window.label(), QStringLiteral("velmor://close-requested"),
            bridge::to_json_text(QJsonObject{{QStringLiteral("label"), window.label()}}));
  }
  for (auto& listener : listeners_) listener(*this, window, event);
}

// Called when a window goes away, which frees its label for a new window.
void App::window_destroyed(const QString& label) { windows_.remove(label); }

void App::exit(int code) {
  // Exit work runs before the loop is asked to stop, so the aboutToQuit hook finds it already
  // done.
  run_exit_work();
  QCoreApplication::exit(code);
}

void App::run_exit_work() {
  // Guards against the two calls in run plus the one in exit.
  if (exit_work_done_) return;
  exit_work_done_ = true;
  for (const auto& plugin : plugins_) plugin->exiting(*this);
}

QString App::guest_scripts_source() const {
  // A missing resource reads as an empty string instead of failing.
  auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  // Order: the Qt web channel library, then the core guest script, then each plug-in's script in
  // plug-in order.
  QString source = read(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  source += QLatin1Char('\n') + read(QStringLiteral(":/velmor/bridge/guest-core.js"));
  for (const auto& plugin : plugins_) {
    const QString script = plugin->guest_script();
    if (!script.isEmpty()) source += QLatin1Char('\n') + script;
  }
  return source;
}

void App::register_byte_channel() {
  auto blobs = std::make_shared<bridge::BlobStore>();
  auto uploads = std::make_shared<bridge::ByteUploads>();
  manage(blobs);
  manage(uploads);
  // Host -> page: each blob is served once, then forgotten.
  scheme_->add_route(QLatin1String(bridge::kBlobPathPrefix), [blobs](const QString& path, QWebEngineUrlRequestJob* job) {
    // The prefix is cut off to get the blob key; take removes the blob, so a second request for
    // the same path fails with UrlNotFound.
    auto data = blobs->take(path.mid(int(qstrlen(bridge::kBlobPathPrefix))));
    if (!data) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return true;
    }
    // The buffer is a child of the job, so it is freed with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(*data));
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
    return true;
  });
  // Page -> host: base64 chunks appended to an upload that a later call names.
  add_operation(QStringLiteral("plugin:bytes|append"),
                [uploads](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  // A missing id becomes an empty string; the id that append returns goes back to
                  // the page so later chunks can name the same upload.
                  const QString id = args.value(QLatin1String("id")).toString();
                  const QJsonValue data = args.value(QLatin1String("data"));
                  if (!data.isString()) {
                    r.reject(QStringLiteral("invalid args `data` for command `append`: expected a base64 string"));
                    return;
                  }
                  auto result = uploads->append(id, data.toString());
                  if (!result.error.isEmpty()) {
                    r.reject(result.error);
                  } else {
                    r.resolve(result.id);
                  }
                });
  add_operation(QStringLiteral("plugin:bytes|discard"),
                [uploads](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  // Resolves null whatever the id.
                  uploads->discard(args.value(QLatin1String("id")).toString());
                  r.resolve(QJsonValue::Null);
                });
}

void App::register_core_operations() {
  // Events: pages listen by name; the host delivers every event to every window and the page
  // hands it to its own listeners of that name.
  auto next_id = std::make_shared<int>(0);
  add_operation(QStringLiteral("plugin:event|listen"),
                [next_id](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  if (!args.value(QLatin1String("event")).isString()) {
                    r.reject(QStringLiteral("invalid args `event` for command `listen`: expected a string"));
                    return;
                  }
                  r.resolve(++*next_id);
                });
  add_operation(QStringLiteral("plugin:event|unlisten"),
                [](const bridge::CallContext&, const QString&, const QJsonObject&, bridge::Responder r) {
                  r.resolve(QJsonValue::Null);
                });
  add_operation(QStringLiteral("plugin:event|emit"),
                [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  const QJsonValue event = args.value(QLatin1String("event"));
                  if (!event.isString()) {
                    r.reject(QStringLiteral("invalid args `event` for command `emit`: expected a string"));
                    return;
                  }
                  // The payload is converted to JSON text once and delivered to every live window.
                  emit_all(event.toString(), bridge::to_json_text(args.value(QLatin1String("payload"))));
                  r.resolve(QJsonValue::Null);
                });
  add_operation(QStringLiteral("plugin:event|emit_to"),
                [this](const bridge::CallContext&, const QString&, const QJsonObject& args, bridge::Responder r) {
                  const QJsonValue event = args.value(QLatin1String("event"));
                  const QJsonValue target = args.value(QLatin1String("target"));
                  if (!event.isString() || !target.isString()) {
                    r.reject(QStringLiteral("invalid args for command `emit_to`: expected `target` and `event` strings"));
                    return;
                  }
                  // An unknown target is ignored and the call still resolves null.
                  emit_to(target.toString(), event.toString(), bridge::to_json_text(args.value(QLatin1String("payload"))));
                  r.resolve(QJsonValue::Null);
                });
}

}  // namespace velmor::app
