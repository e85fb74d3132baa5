#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmor::bridge {

// Which window a call of an operation may name in its `label` argument (the calling window when it
// names none).
enum class WindowAccess {
  None,   // names no window, or the one it creates
  Own,    // acts on the window it names, which must be the caller
  Query,  // reads the state of the window it names: another one too, from a window that may list all windows
  List,   // lists every window: a window granted it may query any window
};

// One platform operation as its component declares it.
struct OperationDeclaration {
  QString name;                 // within its component: "close" for "plugin:window|close"
  bool in_default_set = false;  // held by the component's "<component>:default"
  WindowAccess access = WindowAccess::None;
};

// What a component offers pages: its operations, reached as "plugin:<component>|<name>". Its grants
// are "<component>:default" (the operations marked for it) and, for each operation,
// "<component>:allow-<name with dashes>".
struct ComponentDeclaration {
  QString component;
  std::vector<OperationDeclaration> operations;
};

// "plugin:<component>|<operation>".
QString operation_name(const QString& component, const QString& operation);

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

bool label_matches(const QString& pattern, const QString& label);

// The capability table resolved once, against the declared components, into operation -> window
// patterns. It holds only declared operations: a grant of a component that this host does not have
// stands for nothing.
class CapabilityTable {
 public:
  CapabilityTable(const std::vector<Capability>& capabilities, const std::vector<ComponentDeclaration>& components);

  bool allowed(const QString& label, const QString& operation) const;
  // The refusal text for a call that the table does not allow, or nothing. `target` is the
  // window the call names (empty: none, the call acts on the caller).
  std::optional<QString> check(const QString& label, const QString& operation, const QString& target = {}) const;
  QStringList operations() const { return resolved_.keys(); }
  // Grants that name a set or an operation that their (declared) component does not declare, and
  // operations declared twice: slips in the program's table, which start-up reports.
  const QStringList& problems() const { return problems_; }

 private:
  bool lists_windows(const QString& label) const;

  QHash<QString, QStringList> resolved_;
  QHash<QString, WindowAccess> access_;
  QStringList problems_;
};

}  // namespace velmor::bridge
