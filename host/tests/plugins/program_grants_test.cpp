/*
 * Tests the capability table the running program would build from the default capabilities and the
 * operation declarations of the framework's components and the program's plug-ins. kGrants is the
 * expected answer: for each provided operation, the window kinds allowed to call it and whether it
 * may name another window. The tests first compare the declared operations with the rows. They
 * then call check() for every row against every label of every window kind, against near-miss
 * labels and against names nobody provides. Last comes the target-window rule, passed as a third
 * argument. Each test builds its own table through program_table().
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "app/framework.hpp"
#include "bridge/capabilities.hpp"
#include "plugins/plugins.hpp"

// Which platform operations each kind of window may call, and on which window, in the program as it
// runs: the capability table built from the program's grants and the operations its host provides.
namespace velmor {
namespace {

using bridge::CapabilityTable;

// The kinds of window: M main, C conversation, O options, N toast, D the six dialog windows.
struct WindowKind {
  // Single letter that Row::allowed_in uses to name this kind.
  char code;
  // Sample labels of this kind; every one must get the same answer from check().
  QStringList labels;
};

// Built once on first call and shared by every test.
const std::vector<WindowKind>& kinds() {
  static const std::vector<WindowKind> k = {
      {'M', {"main"}},
      {'C', {"chat-u1", "chat-3f2a-99"}},
      {'O', {"options"}},
      {'N', {"notification-1734350000000"}},
      {'D', {"profile-picture-upload", "add-contact", "remove-contact", "add-group", "add-to-group", "alert-dialog"}},
  };
  return k;
}

// Labels that match no capability: their pages get no operation at all.
const QStringList kStrangers = {"chat", "mainx", "main2", "notification", "option", "somewhere-else", ""};

// Which window a call may name in its `label` argument.
enum Access {
  None,   // none in particular: the call names no window, or the one it creates
  Own,    // the caller only
  Query,  // another window too, from a window that may list all windows (a read-only query)
};

struct Row {
  // Full operation name, compared with what operation_name() builds from a component's
  // declaration.
  const char* operation;
  // Granted exactly when the kind's code appears here, e.g. "COND" lets every kind but main call
  // destroy.
  const char* allowed_in;  // window kind codes; empty: provided, granted to no window
  // Consulted only when a call passes a target label, in WhichWindowACallMayName.
  Access access;
};

// Every operation the host provides: those of the framework's own components and of the program's
// plug-ins.
const Row kGrants[] = {
    {"plugin:window|close", "MCOND", Own},
    {"plugin:window|destroy", "COND", Own},
    {"plugin:window|minimize", "MCOD", Own},
    {"plugin:window|maximize", "MCOD", Own},
    {"plugin:window|unmaximize", "MCOD", Own},
    {"plugin:window|toggle_maximize", "", Own},
    {"plugin:window|internal_toggle_maximize", "M", Own},
    {"plugin:window|show", "MN", Own},
    {"plugin:window|hide", "MN", Own},
    {"plugin:window|set_focus", "", Own},
    {"plugin:window|start_dragging", "MCOD", Own},
    {"plugin:window|set_size", "M", Own},
    {"plugin:window|set_position", "MC", Own},
    {"plugin:window|set_title", "", Own},
    {"plugin:window|title", "M", Query},
    {"plugin:window|theme", "M", Query},
    {"plugin:window|scale_factor", "M", Query},
    {"plugin:window|inner_position", "M", Query},
    {"plugin:window|outer_position", "MC", Query},
    {"plugin:window|inner_size", "M", Query},
    {"plugin:window|outer_size", "M", Query},
    {"plugin:window|is_focused", "M", Query},
    {"plugin:window|is_visible", "M", Query},
    {"plugin:window|is_minimized", "M", Query},
    {"plugin:window|is_maximized", "MCOD", Query},
    {"plugin:window|is_fullscreen", "M", Query},
    {"plugin:window|is_decorated", "M", Query},
    {"plugin:window|is_resizable", "M", Query},
    {"plugin:window|is_maximizable", "M", Query},
    {"plugin:window|is_minimizable", "M", Query},
    {"plugin:window|is_closable", "M", Query},
    {"plugin:window|is_enabled", "M", Query},
    {"plugin:window|is_always_on_top", "M", Query},
    {"plugin:window|current_monitor", "M", Query},
    {"plugin:window|cursor_position", "M", Own},
    {"plugin:window|primary_monitor", "M", Own},
    {"plugin:window|available_monitors", "M", Own},
    {"plugin:window|monitor_from_point", "M", Own},
    {"plugin:window|get_all_windows", "M", None},
    {"plugin:window|create", "MCOD", None},
    {"plugin:webview|create_webview_window", "MCO", None},
    {"plugin:path|resolve_directory", "O", None},
    {"plugin:path|join", "O", None},
    {"plugin:path|resolve", "O", None},
    {"plugin:path|normalize", "O", None},
    {"plugin:path|dirname", "O", None},
    {"plugin:path|basename", "O", None},
    {"plugin:path|extname", "O", None},
    {"plugin:path|is_absolute", "O", None},
    {"plugin:event|listen", "MCOND", None},
    {"plugin:event|unlisten", "MCOND", None},
    {"plugin:event|emit", "MCOND", None},
    {"plugin:event|emit_to", "MCOND", None},
    {"plugin:bytes|append", "MC", None},
    {"plugin:bytes|discard", "MC", None},
    {"plugin:mic-recorder|start_recording", "C", None},
    {"plugin:mic-recorder|stop_recording", "C", None},
    {"plugin:positioner|move_window", "N", Own},
    {"plugin:positioner|move_window_constrained", "N", Own},
    {"plugin:positioner|set_tray_icon_state", "N", Own},
    {"plugin:os|platform", "N", None},
    {"plugin:os|os_type", "N", None},
    {"plugin:os|family", "N", None},
    {"plugin:os|version", "N", None},
    {"plugin:os|arch", "N", None},
    {"plugin:os|locale", "N", None},
    {"plugin:os|exe_extension", "N", None},
    {"plugin:opener|open_url", "MC", None},
    {"plugin:opener|open_path", "O", None},
    {"plugin:opener|reveal_item_in_dir", "MC", None},
    {"plugin:notification|is_permission_granted", "MCOD", None},
    {"plugin:notification|request_permission", "MCOD", None},
    {"plugin:notification|notify", "MCOD", None},
    {"plugin:dialog|open", "O", None},
    {"plugin:dialog|save", "O", None},
    {"plugin:dialog|message", "O", None},
    {"plugin:dialog|ask", "O", None},
    {"plugin:dialog|confirm", "O", None},
    {"plugin:store|load", "MCOND", None},
    {"plugin:store|get_store", "MCOND", None},
    {"plugin:store|set", "MCOND", None},
    {"plugin:store|get", "MCOND", None},
    {"plugin:store|has", "MCOND", None},
    {"plugin:store|delete", "MCOND", None},
    {"plugin:store|clear", "MCOND", None},
    {"plugin:store|reset", "MCOND", None},
    {"plugin:store|keys", "MCOND", None},
    {"plugin:store|values", "MCOND", None},
    {"plugin:store|entries", "MCOND", None},
    {"plugin:store|length", "MCOND", None},
    {"plugin:store|reload", "MCOND", None},
    {"plugin:store|save", "MCOND", None},
    {"plugin:autostart|enable", "", None},
    {"plugin:autostart|disable", "", None},
    {"plugin:autostart|is_enabled", "", None},
};

// Just the names of kGrants, in table order, for comparing against the declarations.
QStringList row_operations() {
  QStringList out;
  for (const auto& row : kGrants) out << QLatin1String(row.operation);
  return out;
}

std::vector<bridge::ComponentDeclaration> program_components() {
  // Framework components come first and the program's plug-ins are moved in after them; this
  // vector owns every plug-in until the function returns.
  std::vector<std::unique_ptr<app::Plugin>> all = app::framework_plugins();
  for (auto& plugin : plugins::program_plugins()) all.push_back(std::move(plugin));
  std::vector<bridge::ComponentDeclaration> out;
  // Only the declarations leave the function; the plug-in objects are destroyed with the vector.
  for (const auto& plugin : all) out.push_back(app::declaration_of(*plugin));
  return out;
}

// The same two inputs the program combines: the default capabilities and every component
// declaration.
CapabilityTable program_table() { return CapabilityTable(bridge::default_capabilities(), program_components()); }

// The rows above are all there is: no component declares an operation they do not list.
TEST(ProgramGrants, TheRowsListEveryDeclaredOperation) {
  QStringList declared;
  for (const auto& component : program_components()) {
    // Names are rebuilt the way the table sees them, component plus operation.
    for (const auto& op : component.operations) declared << bridge::operation_name(component.component, op.name);
  }
  QStringList rows = row_operations();
  // Sorting makes order irrelevant, but a duplicate on either side still changes the count and
  // fails the comparison.
  declared.sort();
  rows.sort();
  EXPECT_EQ(declared, rows);
  // The table must report no problems for this exact set of grants and declarations.
  EXPECT_EQ(program_table().problems(), QStringList());
}

QString not_granted(const QString& operation, const QString& label) {
  // The single refusal text for an operation the window may not call, whether nobody provides it
  // or it is merely not granted to that window.
  return QStringLiteral("%1 not allowed for the window \"%2\": no capability of this window grants it").arg(operation, label);
}

TEST(ProgramGrants, EachOperationReachesExactlyItsWindowKinds) {
  const CapabilityTable table = program_table();
  for (const auto& row : kGrants) {
    // For plugin:window|set_position this is "MC", so "main" and both chat labels pass, while
    // options, the toast and the six dialogs are refused.
    const QString expected = QString::fromUtf8(row.allowed_in);
    for (const auto& kind : kinds()) {
      for (const auto& label : kind.labels) {
        const bool granted = expected.contains(QLatin1Char(kind.code));
        // No target argument here: only the grant is tested, not which window the call may name.
        const auto refusal = table.check(label, QLatin1String(row.operation));
        EXPECT_EQ(!refusal, granted) << row.operation << " from " << label.toStdString();
        if (refusal) {
          // A refusal for lack of grant carries not_granted's text, never the target-window
          // message.
          EXPECT_EQ(*refusal, not_granted(row.operation, label));
        }
      }
    }
    // Every row is refused from each near-miss label, even rows granted to all five kinds.
    for (const auto& label : kStrangers) {
      EXPECT_EQ(table.check(label, QLatin1String(row.operation)), not_granted(row.operation, label))
          << row.operation << " from \"" << label.toStdString() << "\"";
    }
  }
}

TEST(ProgramGrants, TheTableHoldsNoOtherOperation) {
  const CapabilityTable table = program_table();
  QStringList granted;
  for (const auto& row : kGrants) {
    // Rows with an empty allowed_in, such as plugin:window|set_title or the autostart operations,
    // are provided but must be absent from the table.
    if (*row.allowed_in) granted << QLatin1String(row.operation);
  }
  // Sorted like granted so the comparison ignores order.
  QStringList held = table.operations();
  granted.sort();
  held.sort();
  EXPECT_EQ(held, granted);
}

// Names in the grants that no part of the host provides are refused like any operation not granted.
TEST(ProgramGrants, OperationsNobodyProvidesAreRefusedEverywhere) {
  const CapabilityTable table = program_table();
  // Mixes unknown operations of components that appear in kGrants (notification, window) with
  // components that do not (tray, nothing).
  const char* const unprovided[] = {"plugin:tray|new",           "plugin:tray|set_menu",
                                    "plugin:tray|set_temp_dir_path", "plugin:notification|batch",
                                    "plugin:notification|register_listener", "plugin:window|no_such_operation",
                                    "plugin:nothing|at_all"};
  for (const char* operation : unprovided) {
    for (const auto& kind : kinds()) {
      for (const auto& label : kind.labels) {
        // Same text as a grant the window lacks, so a caller cannot tell an unprovided name from a
        // forbidden one.
        EXPECT_EQ(table.check(label, QLatin1String(operation)), not_granted(operation, label))
            << operation << " from " << label.toStdString();
      }
    }
  }
}

TEST(ProgramGrants, WhichWindowACallMayName) {
  const CapabilityTable table = program_table();
  for (const auto& row : kGrants) {
    const QString operation = QLatin1String(row.operation);
    for (const auto& kind : kinds()) {
      // Kinds without the grant are already covered by EachOperationReachesExactlyItsWindowKinds.
      if (!QString::fromUtf8(row.allowed_in).contains(QLatin1Char(kind.code))) continue;
      // One label per kind, the first listed, stands for the whole kind here.
      const QString& caller = kind.labels.front();
      // Naming itself as the target never causes a refusal for a granted operation, whatever its
      // Access.
      EXPECT_FALSE(table.check(caller, operation, caller)) << row.operation << " from " << caller.toStdString();
      // "main" is skipped for the main caller, leaving two targets there and three for every other
      // kind.
      for (const QString& other : {QStringLiteral("main"), QStringLiteral("chat-other"), QStringLiteral("notification-2")}) {
        if (other == caller) continue;
        // outer_position is a Query row granted to M and C. From "main" on "chat-other" it passes,
        // but from "chat-u1" on "main" it is refused. A None row such as event emit passes on any
        // target from any window granted it.
        const bool may = row.access == None || (row.access == Query && kind.code == 'M');
        const auto refusal = table.check(caller, operation, other);
        EXPECT_EQ(!refusal, may) << row.operation << " from " << caller.toStdString() << " on " << other.toStdString();
        if (refusal) {
          // A target refusal names both caller and target, unlike not_granted.
          EXPECT_EQ(*refusal, QStringLiteral("%1 not allowed for the window \"%2\": a window may act only on itself, "
                                             "not on \"%3\"")
                                  .arg(operation, caller, other));
        }
      }
    }
  }
}

// A window acts only on itself; only the main window may look at (not act on) other windows.
TEST(ProgramGrants, OperationsNamingAnotherWindow) {
  const CapabilityTable table = program_table();
  struct Case {
    const char* caller;
    const char* operation;
    const char* target;
    bool allowed;
  };
  // "main" destroying "main" is refused because destroy is not granted to M at all ("COND"), not
  // because of the target.
  const Case cases[] = {
      {"notification-1", "plugin:window|destroy", "notification-1", true},
      {"notification-1", "plugin:window|destroy", "main", false},
      {"notification-1", "plugin:window|close", "chat-u1", false},
      {"notification-1", "plugin:positioner|move_window", "main", false},
      {"chat-u1", "plugin:window|set_position", "chat-u1", true},
      {"chat-u1", "plugin:window|set_position", "main", false},
      {"chat-u1", "plugin:window|destroy", "main", false},
      {"chat-u1", "plugin:window|outer_position", "main", false},
      {"add-contact", "plugin:window|minimize", "main", false},
      {"add-contact", "plugin:window|is_maximized", "main", false},
      {"options", "plugin:window|destroy", "add-contact", false},
      {"main", "plugin:window|destroy", "main", false},
      {"main", "plugin:window|close", "chat-u1", false},
      {"main", "plugin:window|set_size", "chat-u1", false},
      {"main", "plugin:window|hide", "chat-u1", false},
      {"main", "plugin:window|is_focused", "chat-u1", true},
      {"main", "plugin:window|outer_position", "notification-1", true},
      {"main", "plugin:window|inner_size", "chat-u1", true},
      {"main", "plugin:window|internal_toggle_maximize", "chat-u1", false},
      // Creating names the new window, not a target.
      {"main", "plugin:webview|create_webview_window", "chat-u2", true},
      {"chat-u1", "plugin:webview|create_webview_window", "notification-2", true},
      // Events and the store name no window.
      {"notification-1", "plugin:event|emit_to", "main", true},
      {"notification-1", "plugin:store|get", "main", true},
  };
  for (const auto& c : cases) {
    const auto refusal = table.check(c.caller, c.operation, c.target);
    EXPECT_EQ(!refusal, c.allowed) << c.caller << " " << c.operation << " on " << c.target;
    // Only the prefix shared by both refusal texts is checked, so a missing grant and a forbidden
    // target both satisfy it; same-window refusals are skipped.
    if (refusal && c.allowed == false && QString(c.caller) != QString(c.target)) {
      EXPECT_TRUE(refusal->startsWith(QStringLiteral("%1 not allowed for the window \"%2\"").arg(c.operation, c.caller)))
          << refusal->toStdString();
    }
  }
}

}  // namespace
}  // namespace velmor
