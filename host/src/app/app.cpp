// The running application: windows by label, the call dispatch with its origin and permission
// checks, window events, exit work and the guest scripts.
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <QThreadPool>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <memory>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/data_files.hpp"
#include "app/framework.hpp"
#include "app/framework_components.hpp"
#include "app/instance_channel.hpp"
#include "app/profile.hpp"
#include "assets/scheme_handler.hpp"
#include "bridge/capabilities.hpp"

namespace velmor::app {

namespace {
// Set at the end of the constructor and cleared by the destructor only while it still points at
// that object.
App* g_app = nullptr;
}

App* App::instance() { return g_app; }

// plugins_ starts with the framework components; the caller's plug-ins are appended after them.
// That order holds for building, events and guest scripts.
App::App(AppContext context, ProfileClaim profile, std::vector<std::unique_ptr<Plugin>> plugins,
         std::vector<WindowEventCallback> listeners, CommandCallback commands)
    : tasks_(std::make_unique<QThreadPool>()),
      context_(std::move(context)),
      claim_(std::move(profile)),
      plugins_(framework_plugins()),
      listeners_(std::move(listeners)),
      commands_(std::move(commands)) {
  // The profile's instance channel is set up before the web profile and its storage are created.
  listen_for_second_starts();
  scheme_ = new assets::AppSchemeHandler(*context_.assets, qApp);
  profile_ = new QWebEngineProfile(QStringLiteral("velmor"), qApp);
  if (claim_.data_dir) {
    // Each profile keeps its own web storage (IndexedDB, local storage) and cache.
    const std::filesystem::path base = *claim_.data_dir / kWebStorageDirName;
    profile_->setPersistentStoragePath(QString::fromStdU16String((base / "storage").u16string()));
    profile_->setCachePath(QString::fromStdU16String((base / "cache").u16string()));
  }
  // Cookies are kept in memory only, even when the profile has a storage path.
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(assets::kScheme, scheme_);

  for (auto& plugin : plugins) plugins_.push_back(std::move(plugin));
  g_app = this;
  // Until the plug-ins are built nothing is granted; build_plugins() puts the program's table in place.
  set_permission_check([none = bridge::CapabilityTable({}, {})](const QString& label, const QString& operation,
                                                                const QString& target) {
    return none.check(label, operation, target);
  });

  // The guest script runs at document creation in the page's main world, top frame only. Its
  // source is built here, after the caller's plug-ins were appended, so their operations and
  // scripts are included.
  QWebEngineScript script;
  script.setName(QStringLiteral("velmor-guest"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(guest_scripts_source());
  profile_->scripts()->insert(script);
}

// Each remaining window is disconnected before it is deleted, so no signal from a dying window
// reaches its receivers. Entries whose window is already gone are skipped.
App::~App() {
  if (g_app == this) g_app = nullptr;
  for (auto& w : windows_) {
    if (w) {
      w->disconnect();
      delete w.data();
    }
  }
}

void App::listen_for_second_starts() {
  // Only the holder of the profile's lock answers for the profile.
  if (!claim_.lock || !claim_.data_dir) return;
  instance_channel_ = std::make_unique<InstanceChannel>([this] { second_start(); });
  const QString name = instance_channel_name(*claim_.data_dir);
  if (auto error = instance_channel_->listen(name)) {
    std::cerr << "A second start of this profile cannot reach this process: listening on " << name.toStdString()
              << " failed: " << error->toStdString() << std::endl;
    // A failed listen is only reported; the application runs on without a channel, and later
    // starts of the profile are not relayed to it.
    instance_channel_.reset();
  }
}

// A start that arrived before any handler existed is replayed once here. Several such starts
// collapse into that single call.
void App::on_second_start(std::function<void()> handler) {
  second_start_handler_ = std::move(handler);
  if (second_start_waiting_ && second_start_handler_) {
    second_start_waiting_ = false;
    second_start_handler_();
  }
}

void App::second_start() {
  if (second_start_handler_) {
    second_start_handler_();
  } else {
    // With no handler yet, only a flag is kept; it is consumed by on_second_start.
    second_start_waiting_ = true;
  }
}

void App::spawn(std::function<void()> task) { tasks_->start(std::move(task)); }

void App::finish_tasks(int code) {
  // clear() drops queued tasks that have not started. Running tasks get up to 1500 ms to finish.
  tasks_->clear();
  if (tasks_->waitForDone(1500)) return;
  // A task is blocked in the system (a read that does not come back): nothing may be torn down
  // under it, so the process ends here, after the closing work has run.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // _Exit skips destructors and atexit handlers, which is why all streams are flushed just before
  // it.
  std::_Exit(code);
}

QIcon App::default_icon() const {
  if (!context_.default_icon) return {};
  // The icon data is read as a square RGBA image of kDefaultIconSide pixels, with rows of side*4
  // bytes. copy() gives the pixmap pixels of its own instead of a view over the context's buffer.
  QImage image(context_.default_icon->data(), kDefaultIconSide, kDefaultIconSide, kDefaultIconSide * 4,
               QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(image.copy()));
}

App::CreateResult App::create_window(const WindowOptions& options, bool show_now) {
  if (!is_valid_window_label(options.label)) {
    return {nullptr, QStringLiteral("window label `%1` is invalid: only letters, digits and - / : _ are allowed")
                         .arg(options.label)};
  }
  if (window(options.label)) {
    return {nullptr, QStringLiteral("a window with the label `%1` already exists").arg(options.label)};
  }
  // An incognito window gets a fresh off-the-record profile. That profile is given the same scheme
  // handler and scripts, and every hook registered through on_web_profile is replayed on it.
  QWebEngineProfile* profile = profile_;
  if (options.incognito) {
    profile = new QWebEngineProfile(qApp);  // off the record
    profile->installUrlSchemeHandler(assets::kScheme, scheme_);
    profile->scripts()->insert(profile_->scripts()->toList());
    for (const auto& hook : profile_hooks_) hook(*profile);
  }
  auto* w = new WebWindow(*this, options, profile);
  windows_.insert(options.label, w);
  for (const auto& plugin : plugins_) plugin->window_created(*w);
  if (show_now) {
    show_new_window(*w, options);
  } else {
    // Unshown windows wait in start_windows_ for show_start_windows, after setup has had its
    // chance to keep them hidden.
    start_windows_.push_back(options.label);
  }
  return {w, {}};
}

void App::show_new_window(WebWindow& w, const WindowOptions& options) {
  if (!options.visible) return;
  // fullscreen takes precedence over maximized; a window with visible false is never shown here.
  if (options.fullscreen) {
    w.showFullScreen();
  } else if (options.maximized) {
    w.showMaximized();
  } else {
    w.show();
  }
  if (options.focus) {
    w.raise();
    w.activateWindow();
  }
}

void App::on_web_profile(std::function<void(QWebEngineProfile&)> hook) {
  // The hook applies to the default profile now and is stored for incognito profiles created
  // later.
  hook(*profile_);
  profile_hooks_.push_back(std::move(hook));
}

void App::keep_hidden_at_start(const QString& label) { kept_hidden_.push_back(label); }

void App::show_start_windows() {
  // exchange empties the list, so a second call shows nothing. Windows that are closed, kept
  // hidden or already visible are skipped.
  for (const QString& label : std::exchange(start_windows_, {})) {
    WebWindow* w = window(label);
    if (w && !kept_hidden_.contains(label) && !w->isVisible()) show_new_window(*w, w->options());
  }
  // The hidden set applies only to this one start pass.
  kept_hidden_.clear();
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

std::vector<std::unique_ptr<Plugin>> framework_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(event_component());
  out.push_back(byte_channel_component());
  return out;
}

// Collects a plug-in's operation declarations and leaves their bodies out.
bridge::ComponentDeclaration declaration_of(Plugin& plugin) {
  bridge::ComponentDeclaration declaration{plugin.name(), {}};
  for (auto& op : plugin.operations()) declaration.operations.push_back(std::move(op.declaration));
  return declaration;
}

// Builds the plug-ins in order and stops at the first failure. Operations are registered under
// names qualified by component, and a name seen twice is an error. The capability table must then
// match the declared components, or startup fails.
std::optional<QString> App::build_plugins() {
  std::vector<bridge::ComponentDeclaration> components;
  for (const auto& plugin : plugins_) {
    if (auto error = plugin->build(*this)) {
      return QStringLiteral("failed to build plug-in %1: %2").arg(plugin->name(), *error);
    }
    bridge::ComponentDeclaration declaration{plugin->name(), {}};
    for (auto& op : plugin->operations()) {
      const QString name = bridge::operation_name(declaration.component, op.declaration.name);
      if (operations_.contains(name)) return QStringLiteral("the operation %1 is registered twice").arg(name);
      operations_.insert(name, std::move(op.body));
      declaration.operations.push_back(std::move(op.declaration));
    }
    components.push_back(std::move(declaration));
  }
  auto capabilities = std::make_shared<bridge::CapabilityTable>(context_.capabilities, components);
  if (!capabilities->problems().isEmpty()) {
    return QStringLiteral("the capability table does not match the plug-ins: %1")
        .arg(capabilities->problems().join(QLatin1String("; ")));
  }
  // The table is kept both by manage and by the lambda's capture, so it outlives any pending
  // check.
  manage(capabilities);
  set_permission_check([capabilities](const QString& label, const QString& operation, const QString& target) {
    return capabilities->check(label, operation, target);
  });
  return std::nullopt;
}

void App::set_permission_check(PermissionCheck check) { permission_check_ = std::move(check); }

void App::dispatch(const bridge::CallContext& ctx, const QString& name, const QJsonObject& args,
                   bridge::Responder responder) {
  // Only the program's own pages reach the host; a page of any other origin gets nothing.
  const std::optional<QUrl> page = ctx.window() ? ctx.window()->page_address() : std::nullopt;
  // A call with no window, or whose window has no page address, passes this check.
  if (page && !is_own_origin(*page)) {
    responder.reject(QStringLiteral("%1 not allowed: the page at %2 is not one of the program's pages")
                         .arg(name, page->toDisplayString(QUrl::RemovePath | QUrl::RemoveQuery)));
    return;
  }
  if (name.startsWith(QLatin1String("plugin:"))) {
    // The window the call names; window operations act on the caller when it names none.
    QString target;
    const QJsonValue label = args.value(QLatin1String("label"));
    // A string label becomes the target; an absent or null label leaves it empty. Any other type,
    // such as {"label": 3}, is rejected.
    if (label.isString()) {
      target = label.toString();
    } else if (!label.isUndefined() && !label.isNull()) {
      responder.reject(QStringLiteral("invalid args `label` for command `%1`: expected a window label").arg(name));
      return;
    }
    if (permission_check_) {
      // The permission check comes before the lookup, so an ungranted call is refused with the
      // checker's text even if the operation does not exist.
      if (auto refusal = permission_check_(ctx.label, name, target)) {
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
  // Names without the "plugin:" prefix go to the program's command callback, if one was given.
  if (!commands_) {
    responder.reject(QStringLiteral("command %1 not found").arg(name));
    return;
  }
  commands_(ctx, name, args, std::move(responder));
}

void App::window_event(WebWindow& window, WindowEvent& event) {
  // Plug-ins see each event first, then a close request is sent to that window's page, then the
  // listeners run.
  for (const auto& plugin : plugins_) plugin->window_event(*this, window, event);
  if (event.kind == WindowEvent::Kind::CloseRequested) {
    emit_to(window.label(), QStringLiteral("velmor://close-requested"),
            bridge::to_json_text(QJsonObject{{QStringLiteral("label"), window.label()}}));
  }
  for (auto& listener : listeners_) listener(*this, window, event);
}

void App::window_destroyed(const QString& label) {
  // Removing the label frees it for a new window, and the byte stores drop whatever that window
  // owned.
  windows_.remove(label);
  drop_window_bytes(label);
}

void App::exit(int code) {
  // The other windows close first, each page running its last event (a call's end request leaves there),
  // and the process goes once they are gone or after a bound.
  std::vector<QPointer<WebWindow>> closing;
  // Only windows other than "main" are closed first.
  for (auto& w : windows_)
    if (w && w->label() != QLatin1String("main")) closing.push_back(w);
  // A second exit while the first is still waiting skips the wait and ends at once.
  if (closing.empty() || exiting_) {
    run_exit_work();
    QCoreApplication::exit(code);
    return;
  }
  exiting_ = true;
  for (auto& w : closing)
    if (w) w->close();
  auto* timer = new QTimer(QCoreApplication::instance());
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  // The QPointer copies turn null as their windows are destroyed. Polling every 20 ms ends once
  // all are gone or kExitCloseBoundMs has passed.
  QObject::connect(timer, &QTimer::timeout, timer, [this, timer, closing, started, code] {
    bool open = std::any_of(closing.begin(), closing.end(), [](const QPointer<WebWindow>& w) { return !w.isNull(); });
    if (open && started->elapsed() < kExitCloseBoundMs) return;
    timer->stop();
    timer->deleteLater();
    run_exit_work();
    QCoreApplication::exit(code);
  });
  timer->start(20);
}

// Reached from exit, from aboutToQuit and after the event loop returns; the flag runs the
// plug-ins' exit hooks only once.
void App::run_exit_work() {
  if (exit_work_done_) return;
  exit_work_done_ = true;
  for (const auto& plugin : plugins_) plugin->exiting(*this);
}

QString App::guest_scripts_source() const {
  auto read = [](const QString& path) {
    QFile f(path);
    // A resource that cannot be opened yields an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  };
  // The guest modules' operations, by component, as the plug-ins declare them.
  QJsonObject operations;
  // A plug-in with operations "a" and "b" under component "x" adds {"x":["a","b"]}. Plug-ins
  // without operations are left out.
  for (const auto& plugin : plugins_) {
    QJsonArray names;
    for (const auto& op : declaration_of(*plugin).operations) names.append(op.name);
    if (!names.isEmpty()) operations.insert(plugin->name(), names);
  }
  QString core = read(QStringLiteral(":/velmor/bridge/guest-core.js"));
  core.replace(QLatin1String("__VELMOR_OPERATIONS__"),
               QString::fromUtf8(QJsonDocument(operations).toJson(QJsonDocument::Compact)));
  QString source = read(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  source += QLatin1Char('\n') + core;
  for (const auto& plugin : plugins_) {
    const QString script = plugin->guest_script();
    if (!script.isEmpty()) source += QLatin1Char('\n') + script;
  }
  // The scripts are put in every page; they install themselves only in the program's own pages (the
  // others have no transport to the host either).
  QJsonArray origins{QStringLiteral("%1://%2").arg(QLatin1String(assets::kScheme), QLatin1String(assets::kHost))};
  if (context_.build.use_dev_server) {
    origins.append(QUrl(context_.build.dev_url)
                       .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                       .toString());
  }
  // The whole source runs only when the page's origin is in the list; every other page gets
  // nothing installed.
  return QStringLiteral("if (%1.indexOf(location.origin) >= 0) {\n%2\n}\n")
      .arg(QString::fromUtf8(QJsonDocument(origins).toJson(QJsonDocument::Compact)), source);
}

}  // namespace velmor::app
