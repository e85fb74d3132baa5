#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "app/context.hpp"
#include "app/profile_claim.hpp"
#include "app/web_window.hpp"
#include "bridge/bridge.hpp"
#include "bridge/capabilities.hpp"

class QApplication;
class QLockFile;
class QThreadPool;
class QWebEngineProfile;
class QIcon;
class QUrl;

namespace velmor::assets {
class AppSchemeHandler;
}

namespace velmor::app {

class App;
class InstanceChannel;

// A platform operation reached as "plugin:<component>|<operation>".
using Operation = bridge::Dispatcher;

// One platform operation of a plug-in: its declaration (name, default set, which window a call may
// name) and its body.
struct PluginOperation {
  bridge::OperationDeclaration declaration;
  Operation body;
};

// A framework plug-in: built once at start-up in registration order, it may offer platform
// operations to pages, inject a guest script into every page and do closing work at exit.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // Also the component of its operations: "plugin:<name>|<operation>", "<name>:default".
  virtual QString name() const = 0;
  // Called once, after the application object exists and before any window; an error text
  // stops start-up.
  virtual std::optional<QString> build(App& app) = 0;
  // The operations this plug-in offers pages. The application registers them right after build;
  // the capability table is built from them (which may happen without any build, so a body must
  // not use anything build sets up before it is called).
  virtual std::vector<PluginOperation> operations() { return {}; }
  // Source of the script interface this plug-in injects into every page (empty for none).
  virtual QString guest_script() const { return {}; }
  virtual void window_created(WebWindow& /*window*/) {}
  // Every event of every window, before the program's window-event listeners.
  virtual void window_event(App& /*app*/, WebWindow& /*window*/, const WindowEvent& /*event*/) {}
  virtual void exiting(App& /*app*/) {}
};

using SetupCallback = std::function<std::optional<QString>(App&)>;
using WindowEventCallback = std::function<void(App&, WebWindow&, WindowEvent&)>;
using CommandCallback = bridge::Dispatcher;
// Decides whether the window with this label may call the operation; an error text refuses it.
// `target` is the window the call names in its `label` argument (empty: none).
using PermissionCheck = std::function<std::optional<QString>(const QString& label, const QString& operation,
                                                              const QString& target)>;

// What a plug-in offers pages, without its bodies: what the capability table is built from.
bridge::ComponentDeclaration declaration_of(Plugin& plugin);

// The framework's own components that every application has, built before the program's plug-ins:
// app-wide events ("event") and the byte channel ("bytes").
std::vector<std::unique_ptr<Plugin>> framework_plugins();

// Collects plug-ins and callbacks before the application runs.
class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& setup(SetupCallback callback);
  AppBuilder& on_window_event(WindowEventCallback callback);
  AppBuilder& invoke_handler(CommandCallback callback);

  // Runs the application with the context until it exits; returns the exit code.
  int run(AppContext context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupCallback setup_;
  std::vector<WindowEventCallback> window_listeners_;
  CommandCallback commands_;
};

// The running application: windows by label, events, platform operations.
class App {
 public:
  // `profile` is this process's claim on its profile (its lock held, when the folder can hold one).
  App(AppContext context, ProfileClaim profile, std::vector<std::unique_ptr<Plugin>> plugins,
      std::vector<WindowEventCallback> listeners, CommandCallback commands);
  ~App();

  // The running application (one per process), or null.
  static App* instance();

  const AppContext& context() const { return context_; }
  QIcon default_icon() const;

  // Per-user application data folder named by the identifier (shared by all profiles).
  std::optional<std::filesystem::path> app_data_dir() const;
  // The profile chosen through VELMOR_PROFILE (fixed for the life of the process), and its data
  // directory: the stores' files, the web storage and the profile's lock. None when the
  // application data folder is unknown.
  const std::optional<QString>& profile_name() const { return claim_.name; }
  const std::optional<std::filesystem::path>& profile_data_dir() const { return claim_.data_dir; }
  bool holds_profile_lock() const { return claim_.lock != nullptr; }

  // A later start of this profile asks this process to show itself: `handler` runs on the main
  // thread for each such start (at once for one that came before the handler was set).
  void on_second_start(std::function<void()> handler);

  // Runs `task` on the application's worker threads. Tasks still waiting at exit are dropped;
  // a task still running a little after exit is abandoned (see finish_tasks).
  void spawn(std::function<void()> task);
  // Called once the event loop has ended: drops waiting tasks and waits a bounded time for the
  // running ones. When one is still running (blocked in the system), the process ends at once
  // with `code`, before anything a task may use is torn down.
  void finish_tasks(int code);

  // Windows by label.
  struct CreateResult {
    WebWindow* window = nullptr;
    QString error;
  };
  // `show_now` false: the window is created hidden even when its options make it visible, and
  // show_start_windows() shows it (the windows of the configuration, created before setup).
  CreateResult create_window(const WindowOptions& options, bool show_now = true);
  // A window of the configuration that setup keeps hidden when start-up ends.
  void keep_hidden_at_start(const QString& label);
  // Shows the windows created at start whose options make them visible, except those kept hidden.
  void show_start_windows();
  WebWindow* window(const QString& label) const;
  QList<WebWindow*> windows() const;
  // URL a window's `url` option loads: a page of the application's origin (or the development
  // server in a development build), or an absolute http(s) address unchanged.
  QUrl page_url(const QString& url) const;
  // Whether a page address belongs to the program's own pages (the application's origin, or the
  // development server in a development build).
  bool is_own_origin(const QUrl& url) const;

  // Runs `hook` for the web profile of the program's pages, at once, and for each profile made later
  // (a window of its own, off the record).
  void on_web_profile(std::function<void(QWebEngineProfile&)> hook);

  // Events: to every window, or to the window with one label.
  void emit_all(const QString& name, const QString& payload_json);
  void emit_to(const QString& label, const QString& name, const QString& payload_json);

  // Builds the plug-ins in order, the framework's own first, registers their operations and builds
  // the capability table from their declarations and the context's grants. An error text stops start-up.
  std::optional<QString> build_plugins();

  assets::AppSchemeHandler& scheme_handler() const { return *scheme_; }

  // Shared application state: any value by its type.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    state_[typeid(T).name()] = std::static_pointer_cast<void>(std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto it = state_.find(typeid(T).name());
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // Ends the event loop with the code, after the plug-ins' closing work.
  void exit(int code);

  // Internal: called by windows and the bridge.
  void dispatch(const bridge::CallContext& ctx, const QString& name, const QJsonObject& args, bridge::Responder r);
  void window_event(WebWindow& window, WindowEvent& event);
  void window_destroyed(const QString& label);
  QString guest_scripts_source() const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  void run_exit_work();

 private:
  void set_permission_check(PermissionCheck check);
  // The bytes a window uploaded or was to read go with the window.
  void drop_window_bytes(const QString& label);
  void listen_for_second_starts();
  void second_start();
  void show_new_window(WebWindow& window, const WindowOptions& options);

  // The workers go first and are ended last: nothing a task may use is destroyed before them.
  std::unique_ptr<QThreadPool> tasks_;
  AppContext context_;
  ProfileClaim claim_;
  std::unique_ptr<InstanceChannel> instance_channel_;
  std::function<void()> second_start_handler_;
  bool second_start_waiting_ = false;
  QList<QString> start_windows_;
  QList<QString> kept_hidden_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<WindowEventCallback> listeners_;
  CommandCallback commands_;
  QHash<QString, QPointer<WebWindow>> windows_;
  QHash<QString, Operation> operations_;
  PermissionCheck permission_check_;
  QWebEngineProfile* profile_ = nullptr;
  std::vector<std::function<void(QWebEngineProfile&)>> profile_hooks_;
  assets::AppSchemeHandler* scheme_ = nullptr;
  std::unordered_map<std::string, std::shared_ptr<void>> state_;
  bool exit_work_done_ = false;
  // An exit waiting for the other windows' pages to close, at most kExitCloseBoundMs.
  bool exiting_ = false;
  static constexpr int kExitCloseBoundMs = 2000;
};

}  // namespace velmor::app
