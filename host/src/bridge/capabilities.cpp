/*
 * Decides which window may call which operation. grants_of turns the components' operation
 * declarations into permission names mapped to operation names. The CapabilityTable constructor
 * resolves each capability's permissions into, per operation, the window-label patterns allowed to
 * call it. check then tests the caller's label against those patterns. When the call names another
 * window, it also applies the operation's WindowAccess. Slips in the declarations and grants are
 * collected as text in problems_ instead of stopping construction.
 */
#include "bridge/capabilities.hpp"

namespace velmor::bridge {
namespace {

// The grants a component's declaration stands for: "<component>:default" and "<component>:allow-<op>".
struct Grants {
  // An operation appears under its "allow" permission and, when it is in the default set, under
  // the component's ":default" permission too.
  QHash<QString, QStringList> operations;  // permission -> operations
  // The rule for naming a window other than the caller; only the first declaration of a name is
  // kept.
  QHash<QString, WindowAccess> access;     // operation -> which window it may name
};

QString allow_permission(const QString& component, QString operation) {
  // Underscores become hyphens, so the operation "start_dragging" of "window" is granted by
  // "window:allow-start-dragging".
  operation.replace(QLatin1Char('_'), QLatin1Char('-'));
  return QStringLiteral("%1:allow-%2").arg(component, operation);
}

Grants grants_of(const std::vector<ComponentDeclaration>& components, QStringList& problems) {
  Grants g;
  for (const auto& c : components) {
    const QString default_set = c.component + QLatin1String(":default");
    // The default permission is created even when it stays empty, so granting
    // "<component>:default" of a declared component is never reported as undeclared.
    g.operations[default_set];
    for (const auto& op : c.operations) {
      const QString name = operation_name(c.component, op.name);
      // A duplicate name is reported and skipped, so its first declaration's access and grants
      // stand.
      if (g.access.contains(name)) {
        problems << QStringLiteral("the operation %1 is declared twice").arg(name);
        continue;
      }
      g.access.insert(name, op.access);
      g.operations[allow_permission(c.component, op.name)] << name;
      if (op.in_default_set) g.operations[default_set] << name;
    }
  }
  return g;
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
  // Drops the two store grants, which must therefore stay the last two entries of common_set.
  list.removeLast();
  list.removeLast();
  return list;
}

QStringList store_grants() { return {QStringLiteral("store:allow-load"), QStringLiteral("store:default")}; }

}  // namespace

QString operation_name(const QString& component, const QString& operation) {
  return QStringLiteral("plugin:%1|%2").arg(component, operation);
}

bool label_matches(const QString& pattern, const QString& label) {
  // A trailing "*" matches by prefix: "chat-*" matches "chat-42" and also "chat-" itself. Any
  // other pattern must equal the label exactly.
  if (pattern.endsWith(QLatin1Char('*'))) return label.startsWith(QStringView(pattern).chopped(1));
  return pattern == label;
}

const std::vector<Capability>& default_capabilities() {
  // Built once on first use; the language makes initialising this function-local static
  // thread-safe.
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
                  QStringLiteral("notification:allow-is-permission-granted"),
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
    // One entry covers every window whose label starts with "chat-".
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
    // A toast shows and hides itself: the main window keeps one loaded and hidden for the next message.
    t.push_back({QStringLiteral("notification-window-capability"),
                 {QStringLiteral("notification-*")},
                 {QStringLiteral("window:allow-close"), QStringLiteral("window:allow-destroy"),
                  QStringLiteral("window:allow-show"), QStringLiteral("window:allow-hide"),
                  QStringLiteral("event:allow-listen"), QStringLiteral("event:default"),
                  QStringLiteral("positioner:default"), QStringLiteral("os:default"), QStringLiteral("store:allow-load"),
                  QStringLiteral("store:default")}});
    return t;
  }();
  return table;
}

CapabilityTable::CapabilityTable(const std::vector<Capability>& capabilities,
                                 const std::vector<ComponentDeclaration>& components) {
  const Grants grants = grants_of(components, problems_);
  access_ = grants.access;
  QStringList declared_components;
  for (const auto& c : components) declared_components << c.component;
  for (const auto& cap : capabilities) {
    for (const auto& permission : cap.permissions) {
      const auto it = grants.operations.constFind(permission);
      if (it == grants.operations.constEnd()) {
        // A component this host does not have grants nothing; an unknown grant of one it has is a slip.
        if (declared_components.contains(permission.section(QLatin1Char(':'), 0, 0))) {
          problems_ << QStringLiteral("%1 grants %2, which its component does not declare").arg(cap.identifier, permission);
        }
        continue;
      }
      for (const auto& op : *it) {
        // operator[] creates the operation's entry on first use. Each pattern is added only once,
        // even when several capabilities or permissions grant the same operation.
        QStringList& patterns = resolved_[op];
        for (const auto& w : cap.windows) {
          if (!patterns.contains(w)) patterns << w;
        }
      }
    }
  }
}

// An operation that no capability grants is refused for every label.
bool CapabilityTable::allowed(const QString& label, const QString& operation) const {
  const auto it = resolved_.constFind(operation);
  if (it == resolved_.constEnd()) return false;
  for (const auto& pattern : *it) {
    if (label_matches(pattern, label)) return true;
  }
  return false;
}

bool CapabilityTable::lists_windows(const QString& label) const {
  for (auto it = access_.constBegin(); it != access_.constEnd(); ++it) {
    // True when the label is granted any operation whose access is List; this scans every declared
    // operation, not just the one being checked.
    if (it.value() == WindowAccess::List && allowed(label, it.key())) return true;
  }
  return false;
}

std::optional<QString> CapabilityTable::check(const QString& label, const QString& operation,
                                              const QString& target) const {
  if (!allowed(label, operation)) {
    return QStringLiteral("%1 not allowed for the window \"%2\": no capability of this window grants it")
        .arg(operation, label);
  }
  // A call that names no window, or names the caller itself, needs only the grant.
  if (target.isEmpty() || target == label) return std::nullopt;
  const WindowAccess access = access_.value(operation, WindowAccess::None);
  // None and List place no limit on the target. Query allows another target only to a window that
  // may list windows: a "chat-1" window naming "main" passes only if chat-1 holds some List
  // operation. Every other case is refused.
  if (access == WindowAccess::None || access == WindowAccess::List) return std::nullopt;
  if (access == WindowAccess::Query && lists_windows(label)) return std::nullopt;
  return QStringLiteral("%1 not allowed for the window \"%2\": a window may act only on itself, not on \"%3\"")
      .arg(operation, label, target);
}

}  // namespace velmor::bridge
