#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::bridge {

// One capability: the windows it applies to (exact labels, or a prefix followed by "*") and its
// grants, each a single operation ("window:allow-close") or a component's default set
// ("window:default"). Grants only add; nothing is denied.
struct Capability {
  QString identifier;
  QStringList windows;
  QStringList permissions;
};

// The program's table, in order.
const std::vector<Capability>& default_capabilities();

// The operations ("plugin:<component>|<op>") that one grant stands for; empty for an unknown grant.
QStringList operations_of_permission(const QString& permission);

bool label_matches(const QString& pattern, const QString& label);

// Operations that act on one window, named by the call's `label` argument (the calling window
// when it names none): window control and queries, web-view and positioner operations. The
// operations that create a window are not among them: their label names the new window.
bool acts_on_window(const QString& operation);
// Read-only window queries: the only operations that may name another window than the caller's,
// and only from a window that may list all windows (the main window's own state queries).
bool is_window_query(const QString& operation);

// The table resolved once into operation -> window patterns.
class CapabilityTable {
 public:
  explicit CapabilityTable(const std::vector<Capability>& capabilities);

  bool allowed(const QString& label, const QString& operation) const;
  // The refusal text for a call that the table does not allow, or nothing. `target` is the
  // window the call names (empty: none, the call acts on the caller).
  std::optional<QString> check(const QString& label, const QString& operation, const QString& target = {}) const;
  QStringList patterns_for(const QString& operation) const { return resolved_.value(operation); }
  QStringList operations() const { return resolved_.keys(); }
  // Drops the grants of operations that nobody provides: the table grants only what exists.
  void keep_only(const std::function<bool(const QString& operation)>& provided);

 private:
  QHash<QString, QStringList> resolved_;
};

}  // namespace velmor::bridge
