#include "bridge/capabilities.hpp"

namespace velmor::bridge {
namespace {

QStringList ops(const char* component, std::initializer_list<const char*> names) {
  QStringList out;
  for (const char* n : names) out << QStringLiteral("plugin:%1|%2").arg(QLatin1String(component), QLatin1String(n));
  return out;
}

// Default sets of the components, as far as the program's windows can use them.
const QHash<QString, QStringList>& default_sets() {
  static const QHash<QString, QStringList> sets = {
      {QStringLiteral("event:default"), ops("event", {"listen", "unlisten", "emit", "emit_to"})},
      {QStringLiteral("window:default"),
       ops("window", {"get_all_windows", "title", "theme", "scale_factor", "inner_position", "outer_position",
                      "inner_size", "outer_size", "cursor_position", "available_monitors", "current_monitor",
                      "primary_monitor", "monitor_from_point", "is_focused", "is_visible", "is_minimized",
                      "is_maximized", "is_fullscreen", "is_decorated", "is_resizable", "is_maximizable",
                      "is_minimizable", "is_closable", "is_enabled", "is_always_on_top", "internal_toggle_maximize"})},
      {QStringLiteral("tray:default"),
       ops("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                    "set_show_menu_on_left_click", "set_title", "set_tooltip", "set_visible", "set_temp_dir_path"})},
      {QStringLiteral("notification:default"),
       ops("notification", {"notify", "request_permission", "is_permission_granted", "batch", "cancel", "get_pending",
                            "get_active", "remove_active", "create_channel", "delete_channel", "list_channels",
                            "register_action_types", "register_listener"})},
      {QStringLiteral("opener:default"), ops("opener", {"open_url", "reveal_item_in_dir"})},
      {QStringLiteral("store:default"),
       ops("store", {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries",
                     "length", "reload", "save"})},
      {QStringLiteral("dialog:default"), ops("dialog", {"open", "save", "message", "ask", "confirm"})},
      {QStringLiteral("path:default"),
       ops("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                    "is_absolute"})},
      {QStringLiteral("mic-recorder:default"), ops("mic-recorder", {"start_recording", "stop_recording"})},
      {QStringLiteral("positioner:default"), ops("positioner", {"move_window", "move_window_constrained", "set_tray_icon_state"})},
      {QStringLiteral("os:default"),
       ops("os", {"platform", "version", "family", "os_type", "arch", "locale", "exe_extension"})},
      // Page -> host bytes in base64 chunks, for windows that hand files to the host, and files one of these
      // windows hands over to another (checked by the hand-over itself: only its target window reads it).
      {QStringLiteral("bytes:default"),
       ops("bytes", {"append", "discard", "hand_over", "read_handed", "release_handed"})},
  };
  return sets;
}

// Single grants: "<component>:allow-<op with dashes>" -> "plugin:<component>|<op with underscores>".
// "webview:allow-create-webview-window" is the page window; "window:allow-create" the bare window.
std::optional<QString> single_operation(const QString& permission) {
  const int colon = permission.indexOf(QLatin1Char(':'));
  if (colon <= 0) return std::nullopt;
  const QString component = permission.left(colon);
  const QString rest = permission.mid(colon + 1);
  if (!rest.startsWith(QLatin1String("allow-"))) return std::nullopt;
  QString op = rest.mid(6);
  op.replace(QLatin1Char('-'), QLatin1Char('_'));
  return QStringLiteral("plugin:%1|%2").arg(component, op);
}

QStringList common_set() {
  return {QStringLiteral("window:allow-close"),
          QStringLiteral("window:allow-minimize"),
          QStringLiteral("window:allow-maximize"),
          QStringLiteral("window:allow-unmaximize"),
          QStringLiteral("window:allow-is-maximized"),
          QStringLiteral("window:allow-start-dragging"),
          QStringLiteral("window:allow-create"),
          QStringLiteral("window:allow-destroy"),
          QStringLiteral("event:allow-listen"),
          QStringLiteral("event:default"),
          QStringLiteral("notification:allow-is-permission-granted"),
          QStringLiteral("notification:default"),
          QStringLiteral("store:allow-load"),
          QStringLiteral("store:default")};
}

QStringList common_without_store() {
  QStringList list = common_set();
  list.removeLast();
  list.removeLast();
  return list;
}

QStringList store_grants() { return {QStringLiteral("store:allow-load"), QStringLiteral("store:default")}; }

}  // namespace

QStringList operations_of_permission(const QString& permission) {
  if (auto it = default_sets().constFind(permission); it != default_sets().constEnd()) return *it;
  if (auto op = single_operation(permission)) return {*op};
  return {};
}

void CapabilityTable::keep_only(const std::function<bool(const QString& operation)>& provided) {
  for (auto it = resolved_.begin(); it != resolved_.end();) {
    it = provided(it.key()) ? std::next(it) : resolved_.erase(it);
  }
}

bool label_matches(const QString& pattern, const QString& label) {
  if (pattern.endsWith(QLatin1Char('*'))) return label.startsWith(QStringView(pattern).chopped(1));
  return pattern == label;
}

bool acts_on_window(const QString& operation) {
  if (operation == QLatin1String("plugin:window|create") || operation == QLatin1String("plugin:webview|create_webview_window") ||
      operation == QLatin1String("plugin:window|get_all_windows")) {
    return false;
  }
  return operation.startsWith(QLatin1String("plugin:window|")) || operation.startsWith(QLatin1String("plugin:webview|")) ||
         operation.startsWith(QLatin1String("plugin:positioner|"));
}

bool is_window_query(const QString& operation) {
  static const QStringList queries =
      ops("window", {"title", "theme", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                     "current_monitor", "is_focused", "is_visible", "is_minimized", "is_maximized", "is_fullscreen",
                     "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled",
                     "is_always_on_top"});
  return queries.contains(operation);
}

const std::vector<Capability>& default_capabilities() {
  static const std::vector<Capability> table = [] {
    const QStringList common = common_set();
    std::vector<Capability> t;
    t.push_back({QStringLiteral("main-capability"),
                 {QStringLiteral("main")},
                 {QStringLiteral("window:allow-close"), QStringLiteral("window:allow-minimize"),
                  QStringLiteral("window:allow-maximize"), QStringLiteral("window:allow-unmaximize"),
                  QStringLiteral("window:allow-is-maximized"), QStringLiteral("window:allow-start-dragging"),
                  QStringLiteral("window:allow-create"), QStringLiteral("window:allow-show"),
                  QStringLiteral("window:allow-hide"), QStringLiteral("event:allow-listen"),
                  QStringLiteral("event:default"), QStringLiteral("webview:allow-create-webview-window"),
                  QStringLiteral("window:allow-outer-size"), QStringLiteral("window:default"),
                  QStringLiteral("window:allow-set-size"), QStringLiteral("window:allow-set-position"),
                  QStringLiteral("tray:default"), QStringLiteral("notification:allow-is-permission-granted"),
                  QStringLiteral("notification:default"), QStringLiteral("opener:allow-open-url"),
                  QStringLiteral("opener:default"), QStringLiteral("store:allow-load"),
                  QStringLiteral("store:default"), QStringLiteral("bytes:default")}});
    t.push_back({QStringLiteral("profile-picture-upload-capability"), {QStringLiteral("profile-picture-upload")}, common});
    // The Options window may also open a local directory in the file manager ("Open Folder"), and opens
    // the confirmation window that asks before "Reset Defaults".
    t.push_back({QStringLiteral("options-capability"),
                 {QStringLiteral("options")},
                 common_without_store() + QStringList{QStringLiteral("dialog:allow-open"), QStringLiteral("dialog:default"),
                                                      QStringLiteral("path:allow-resolve-directory"),
                                                      QStringLiteral("path:default")} +
                     store_grants() +
                     QStringList{QStringLiteral("opener:allow-open-path"),
                                 QStringLiteral("webview:allow-create-webview-window")}});
    t.push_back({QStringLiteral("add-contact-capability"), {QStringLiteral("add-contact")}, common});
    t.push_back({QStringLiteral("remove-contact-capability"), {QStringLiteral("remove-contact")}, common});
    t.push_back({QStringLiteral("chat-window-capability"),
                 {QStringLiteral("chat-*")},
                 common_without_store() +
                     QStringList{QStringLiteral("window:allow-outer-position"), QStringLiteral("window:allow-set-position"),
                                 QStringLiteral("opener:allow-open-url"), QStringLiteral("opener:default"),
                                 QStringLiteral("mic-recorder:default"),
                                 QStringLiteral("webview:allow-create-webview-window")} +
                     store_grants() + QStringList{QStringLiteral("bytes:default")}});
    t.push_back({QStringLiteral("add-group-capability"), {QStringLiteral("add-group")}, common});
    t.push_back({QStringLiteral("add-to-group-capability"), {QStringLiteral("add-to-group")}, common});
    t.push_back({QStringLiteral("alert-dialog-capability"), {QStringLiteral("alert-dialog")}, common});
    t.push_back({QStringLiteral("notification-window-capability"),
                 {QStringLiteral("notification-*")},
                 {QStringLiteral("window:allow-close"), QStringLiteral("window:allow-destroy"),
                  QStringLiteral("event:allow-listen"), QStringLiteral("event:default"),
                  QStringLiteral("positioner:default"), QStringLiteral("os:default"), QStringLiteral("store:allow-load"),
                  QStringLiteral("store:default")}});
    return t;
  }();
  return table;
}

CapabilityTable::CapabilityTable(const std::vector<Capability>& capabilities) {
  for (const auto& cap : capabilities) {
    for (const auto& permission : cap.permissions) {
      for (const auto& op : operations_of_permission(permission)) {
        QStringList& patterns = resolved_[op];
        for (const auto& w : cap.windows) {
          if (!patterns.contains(w)) patterns << w;
        }
      }
    }
  }
}

bool CapabilityTable::allowed(const QString& label, const QString& operation) const {
  const auto it = resolved_.constFind(operation);
  if (it == resolved_.constEnd()) return false;
  for (const auto& pattern : *it) {
    if (label_matches(pattern, label)) return true;
  }
  return false;
}

std::optional<QString> CapabilityTable::check(const QString& label, const QString& operation,
                                              const QString& target) const {
  if (!allowed(label, operation)) {
    return QStringLiteral("%1 not allowed for the window \"%2\": no capability of this window grants it")
        .arg(operation, label);
  }
  if (target.isEmpty() || target == label || !acts_on_window(operation)) return std::nullopt;
  if (is_window_query(operation) && allowed(label, QStringLiteral("plugin:window|get_all_windows"))) return std::nullopt;
  return QStringLiteral("%1 not allowed for the window \"%2\": a window may act only on itself, not on \"%3\"")
      .arg(operation, label, target);
}

}  // namespace velmor::bridge
