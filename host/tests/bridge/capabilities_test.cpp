#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "bridge/capabilities.hpp"

namespace velmor::bridge {
namespace {

using Access = WindowAccess;

// A small host: a window component, events, and a component with no default set.
std::vector<ComponentDeclaration> fixture_components() {
  return {
      {"window",
       {{"close", false, Access::Own},
        {"set_size", false, Access::Own},
        {"title", true, Access::Query},
        {"is_focused", true, Access::Query},
        {"all_windows", true, Access::List},
        {"create", false, Access::None}}},
      {"event", {{"listen", true}, {"emit_to", true}}},
      {"mic-recorder", {{"start_recording", false}}},
  };
}

std::vector<Capability> fixture_capabilities() {
  return {
      {"lister-capability", {"lister"}, {"window:default", "window:allow-close", "window:allow-set-size"}},
      {"other-capability", {"other-*"}, {"window:allow-close", "window:allow-title", "window:allow-set-size", "event:default"}},
      // A component this host does not have: the grant stands for nothing.
      {"tray-capability", {"other-*", "lister"}, {"tray:default", "tray:allow-new"}},
  };
}

QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// What each grant stands for: a default set is what its component marks for it, a single grant is
// the operation with underscores for dashes.
TEST(CapabilityTable, GrantsStandForWhatTheComponentsDeclare) {
  struct Case {
    const char* permission;
    QStringList operations;
  };
  const Case cases[] = {
      {"window:default", {"plugin:window|all_windows", "plugin:window|is_focused", "plugin:window|title"}},
      {"window:allow-set-size", {"plugin:window|set_size"}},
      {"window:allow-is-focused", {"plugin:window|is_focused"}},
      {"event:default", {"plugin:event|emit_to", "plugin:event|listen"}},
      {"mic-recorder:allow-start-recording", {"plugin:mic-recorder|start_recording"}},
      {"mic-recorder:default", {}},
      {"tray:default", {}},
      {"tray:allow-new", {}},
  };
  for (const auto& c : cases) {
    const CapabilityTable table({{"one", {"w"}, {c.permission}}}, fixture_components());
    EXPECT_EQ(sorted(table.operations()), c.operations) << c.permission;
    EXPECT_EQ(table.problems(), QStringList()) << c.permission;
  }
}

// A grant of a component the host has that names nothing it declares, and an operation declared
// twice, are slips that start-up reports.
TEST(CapabilityTable, ReportsGrantsAndDeclarationsThatDoNotMatch) {
  const CapabilityTable table({{"slip-capability", {"w"}, {"window:allow-clos", "event:everything", "event:default"}}},
                              fixture_components());
  EXPECT_EQ(table.problems(),
            (QStringList{"slip-capability grants window:allow-clos, which its component does not declare",
                         "slip-capability grants event:everything, which its component does not declare"}));
  EXPECT_TRUE(table.allowed("w", "plugin:event|listen"));

  const CapabilityTable twice({}, {{"event", {{"listen", true}}}, {"event", {{"listen", false}}}});
  EXPECT_EQ(twice.problems(), QStringList{"the operation plugin:event|listen is declared twice"});
}

// Which window may call what: the grants of every capability whose pattern matches the window add up.
// (What each kind of the program's windows may and may not call, with the program's own table and
// components, is in plugins/program_grants_test.cpp.)
TEST(CapabilityTable, ResolvedEffectByWindow) {
  const CapabilityTable table(fixture_capabilities(), fixture_components());
  EXPECT_EQ(table.problems(), QStringList());
  struct Row {
    const char* operation;
    bool lister;
    bool other;
  };
  const Row rows[] = {
      {"plugin:window|close", true, true},
      {"plugin:window|set_size", true, true},
      {"plugin:window|title", true, true},
      {"plugin:window|is_focused", true, false},
      {"plugin:window|all_windows", true, false},
      {"plugin:event|listen", false, true},
      {"plugin:event|emit_to", false, true},
      {"plugin:window|create", false, false},
      {"plugin:mic-recorder|start_recording", false, false},
      {"plugin:tray|new", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(table.allowed("lister", row.operation), row.lister) << row.operation;
    EXPECT_EQ(table.allowed("other-7", row.operation), row.other) << row.operation;
  }
  EXPECT_EQ(table.operations().size(), 7);
}

TEST(CapabilityTable, LabelPatterns) {
  EXPECT_TRUE(label_matches("chat-*", "chat-"));
  EXPECT_TRUE(label_matches("chat-*", "chat-abc"));
  EXPECT_FALSE(label_matches("chat-*", "chat"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_TRUE(label_matches("main", "main"));

  const CapabilityTable table(fixture_capabilities(), fixture_components());
  EXPECT_TRUE(table.allowed("other-", "plugin:event|listen"));
  EXPECT_FALSE(table.allowed("other", "plugin:event|listen"));
  EXPECT_FALSE(table.allowed("somewhere-else", "plugin:event|listen"));
  EXPECT_FALSE(table.allowed("lister2", "plugin:window|close"));
}

// Which window a call may name: an operation acting on a window acts on the caller only; a query
// may name another window from a window granted the list of all windows.
TEST(CapabilityTable, OperationsNamingAnotherWindow) {
  const CapabilityTable table(fixture_capabilities(), fixture_components());
  struct Case {
    const char* caller;
    const char* operation;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"lister", "plugin:window|close", "lister", true},
      {"lister", "plugin:window|close", "other-1", false},
      {"lister", "plugin:window|set_size", "other-1", false},
      {"lister", "plugin:window|title", "other-1", true},
      {"lister", "plugin:window|is_focused", "other-1", true},
      {"lister", "plugin:window|all_windows", "other-1", true},
      {"other-1", "plugin:window|title", "other-1", true},
      {"other-1", "plugin:window|title", "lister", false},
      {"other-1", "plugin:window|close", "other-2", false},
      {"other-1", "plugin:event|emit_to", "lister", true},
  };
  for (const auto& c : cases) {
    const auto refusal = table.check(c.caller, c.operation, c.target);
    EXPECT_EQ(!refusal, c.allowed) << c.caller << " " << c.operation << " on " << c.target;
    if (refusal) {
      EXPECT_EQ(*refusal, QStringLiteral("%1 not allowed for the window \"%2\": a window may act only on itself, not on \"%3\"")
                              .arg(c.operation, c.caller, c.target));
    }
  }
}

TEST(CapabilityTable, RefusalNamesOperationAndWindow) {
  const CapabilityTable table(fixture_capabilities(), fixture_components());
  for (const char* operation : {"plugin:window|is_focused", "plugin:tray|new", "plugin:window|create", "plugin:nothing|x"}) {
    EXPECT_EQ(table.check("other-5", operation),
              QStringLiteral("%1 not allowed for the window \"other-5\": no capability of this window grants it").arg(operation));
  }
  EXPECT_FALSE(table.check("lister", "plugin:window|is_focused"));
  // Before the plug-ins are built the application holds an empty table: nothing is granted.
  EXPECT_TRUE(CapabilityTable({}, {}).check("main", "plugin:event|listen"));
}

TEST(CapabilityTable, GrantingTwiceAddsNothing) {
  const CapabilityTable table({{"a", {"w"}, {"event:default", "event:allow-listen", "event:default"}},
                               {"b", {"w", "v"}, {"event:allow-listen"}}},
                              fixture_components());
  EXPECT_TRUE(table.allowed("w", "plugin:event|listen"));
  EXPECT_TRUE(table.allowed("v", "plugin:event|listen"));
  EXPECT_FALSE(table.allowed("u", "plugin:event|listen"));
}

}  // namespace
}  // namespace velmor::bridge
