#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "bridge/capabilities.hpp"

namespace velmor::bridge {
namespace {

// The window classes: M main, C conversation, O options, N toast, D the six dialog windows.
struct WindowClass {
  char code;
  QStringList labels;
};

const std::vector<WindowClass>& classes() {
  static const std::vector<WindowClass> c = {
      {'M', {"main"}},
      {'C', {"chat-u1", "chat-3f2a-99"}},
      {'O', {"options"}},
      {'N', {"notification-1734350000000"}},
      {'D', {"profile-picture-upload", "add-contact", "remove-contact", "add-group", "add-to-group", "alert-dialog"}},
  };
  return c;
}

struct Row {
  const char* operation;
  const char* allowed_in;  // window class codes
};

// The resolved effect of the capability table, by operation.
const Row kEffect[] = {
    {"plugin:event|listen", "MCOND"},
    {"plugin:event|unlisten", "MCOND"},
    {"plugin:event|emit", "MCOND"},
    {"plugin:event|emit_to", "MCOND"},
    {"plugin:store|load", "MCOND"},
    {"plugin:store|get", "MCOND"},
    {"plugin:store|set", "MCOND"},
    {"plugin:store|entries", "MCOND"},
    {"plugin:store|save", "MCOND"},
    {"plugin:window|close", "MCOND"},
    {"plugin:notification|notify", "MCOD"},
    {"plugin:notification|is_permission_granted", "MCOD"},
    {"plugin:notification|request_permission", "MCOD"},
    {"plugin:window|minimize", "MCOD"},
    {"plugin:window|maximize", "MCOD"},
    {"plugin:window|unmaximize", "MCOD"},
    {"plugin:window|is_maximized", "MCOD"},
    {"plugin:window|start_dragging", "MCOD"},
    {"plugin:window|create", "MCOD"},
    {"plugin:window|destroy", "COND"},
    {"plugin:window|show", "M"},
    {"plugin:window|hide", "M"},
    {"plugin:window|set_size", "M"},
    {"plugin:window|outer_size", "M"},
    {"plugin:window|is_focused", "M"},
    {"plugin:window|get_all_windows", "M"},
    {"plugin:window|internal_toggle_maximize", "M"},
    {"plugin:window|outer_position", "MC"},
    {"plugin:window|set_position", "MC"},
    {"plugin:webview|create_webview_window", "MCO"},
    {"plugin:opener|open_url", "MC"},
    {"plugin:opener|reveal_item_in_dir", "MC"},
    {"plugin:tray|new", "M"},
    {"plugin:tray|set_menu", "M"},
    {"plugin:dialog|open", "O"},
    {"plugin:dialog|confirm", "O"},
    {"plugin:path|resolve_directory", "O"},
    {"plugin:path|join", "O"},
    {"plugin:mic-recorder|start_recording", "C"},
    {"plugin:mic-recorder|stop_recording", "C"},
    {"plugin:positioner|move_window", "N"},
    {"plugin:os|platform", "N"},
    {"plugin:os|locale", "N"},
    // Opening a local folder: the Options window's "Open Folder" only.
    {"plugin:opener|open_path", "O"},
    // Page -> host byte chunks: the windows that hand files to the host.
    {"plugin:bytes|append", "MC"},
    {"plugin:bytes|discard", "MC"},
    {"plugin:bytes|hand_over", "MC"},
    {"plugin:bytes|read_handed", "MC"},
    {"plugin:bytes|release_handed", "MC"},
    // Granted to no window.
    {"plugin:autostart|enable", ""},
    {"plugin:window|set_focus", ""},
};

TEST(CapabilityTable, ResolvedEffectByWindowClass) {
  const CapabilityTable table(default_capabilities());
  for (const auto& row : kEffect) {
    const QString expected = QString::fromUtf8(row.allowed_in);
    for (const auto& cls : classes()) {
      for (const auto& label : cls.labels) {
        EXPECT_EQ(table.allowed(label, QLatin1String(row.operation)), expected.contains(QLatin1Char(cls.code)))
            << row.operation << " from " << label.toStdString();
      }
    }
  }
}

TEST(CapabilityTable, GrantCountsPerCapability) {
  const std::pair<const char*, int> counts[] = {
      // The table's grants plus the byte chunks of main and conversation windows.
      {"main-capability", 24},         {"profile-picture-upload-capability", 14}, {"options-capability", 20},
      {"add-contact-capability", 14},  {"chat-window-capability", 21},            {"notification-window-capability", 8},
  };
  for (const auto& [id, n] : counts) {
    bool found = false;
    for (const auto& cap : default_capabilities()) {
      if (cap.identifier == QLatin1String(id)) {
        found = true;
        EXPECT_EQ(cap.permissions.size(), n) << id;
        for (const auto& p : cap.permissions) EXPECT_FALSE(operations_of_permission(p).isEmpty()) << p.toStdString();
      }
    }
    EXPECT_TRUE(found) << id;
  }
  EXPECT_EQ(default_capabilities().size(), 10u);
}

TEST(CapabilityTable, LabelPatterns) {
  EXPECT_TRUE(label_matches("chat-*", "chat-"));
  EXPECT_TRUE(label_matches("chat-*", "chat-abc"));
  EXPECT_FALSE(label_matches("chat-*", "chat"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("main", "main"));

  const CapabilityTable table(default_capabilities());
  EXPECT_FALSE(table.allowed("chat", "plugin:event|listen"));
  EXPECT_FALSE(table.allowed("somewhere-else", "plugin:event|listen"));
  EXPECT_FALSE(table.allowed("notification-1", "plugin:bytes|append"));
}

// A window acts only on itself; only the main window may look at (not act on) other windows.
TEST(CapabilityTable, OperationsNamingAnotherWindow) {
  const CapabilityTable table(default_capabilities());
  struct Case {
    const char* caller;
    const char* operation;
    const char* target;
    bool allowed;
  };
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
    if (refusal && c.allowed == false && QString(c.caller) != QString(c.target)) {
      EXPECT_TRUE(refusal->startsWith(QStringLiteral("%1 not allowed for the window \"%2\"").arg(c.operation, c.caller)))
          << refusal->toStdString();
    }
  }
}

TEST(CapabilityTable, RefusalNamesOperationAndWindow) {
  const CapabilityTable table(default_capabilities());
  const auto refusal = table.check("notification-5", "plugin:window|minimize");
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->contains("plugin:window|minimize"));
  EXPECT_TRUE(refusal->contains("notification-5"));
  EXPECT_FALSE(table.check("main", "plugin:window|minimize"));
}

TEST(CapabilityTable, GrantingTwiceAddsNothing) {
  const CapabilityTable table({{"a", {"w"}, {"event:default", "event:allow-listen", "event:default"}}});
  EXPECT_EQ(table.patterns_for("plugin:event|listen"), QStringList{"w"});
}

TEST(CapabilityTable, GrantsOnlyOperationsThatAreProvided) {
  CapabilityTable table({{"a", {"w"}, {"tray:default", "event:default", "notification:default"}}});
  const QStringList provided{"plugin:event|listen", "plugin:event|emit", "plugin:notification|notify"};
  table.keep_only([&](const QString& operation) { return provided.contains(operation); });
  QStringList kept = table.operations();
  kept.sort();
  QStringList expected = provided;
  expected.sort();
  EXPECT_EQ(kept, expected);
  EXPECT_TRUE(table.check("w", "plugin:tray|set_icon"));
  EXPECT_TRUE(table.check("w", "plugin:notification|batch"));
  EXPECT_FALSE(table.check("w", "plugin:notification|notify"));
}

}  // namespace
}  // namespace velmor::bridge
