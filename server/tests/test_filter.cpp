/*
 * Tests realtime filters and bindings. A filter is "column=op.value" with only eq and neq allowed,
 * and it compares its value text with the row's typed JSON value. A null or missing column matches
 * neither operator. A binding checks its event, schema, table and filter column. It matches a
 * change against the new row for INSERT and UPDATE and against the old row for DELETE.
 */
#include <gtest/gtest.h>

#include "realtime/filter.hpp"

using namespace velmor::realtime;
using nlohmann::json;

TEST(Filter, ParsesEqAndNeqAndRejectsOthers) {
  struct Case {
    const char* text;
    bool ok;
    const char* column;
    Filter::Op op;
    const char* value;
  };
  // Everything after the first dot that follows the operator is the value, more dots included, and
  // an empty value is allowed. A missing column, a missing '=', or an operator with no dot after
  // it is refused.
  const Case cases[] = {
      {"conversation_id=eq.abc", true, "conversation_id", Filter::Op::Eq, "abc"},
      {"sender_id=neq.u-1", true, "sender_id", Filter::Op::Neq, "u-1"},
      {"id=eq.a.b.c", true, "id", Filter::Op::Eq, "a.b.c"},  // only the first dot separates the operator
      {"id=eq.", true, "id", Filter::Op::Eq, ""},
      {"id=in.(1,2)", false, "", Filter::Op::Eq, ""},
      {"id=lt.3", false, "", Filter::Op::Eq, ""},
      {"=eq.1", false, "", Filter::Op::Eq, ""},
      {"id", false, "", Filter::Op::Eq, ""},
      {"id=eq", false, "", Filter::Op::Eq, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto f = parse_filter(c.text, error);
    EXPECT_EQ(f.has_value(), c.ok) << c.text;
    if (f) {
      EXPECT_EQ(f->column, c.column);
      EXPECT_EQ(f->op, c.op);
      EXPECT_EQ(f->value, c.value);
    } else {
      // Every refused filter must leave an error message.
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(Filter, MatchesTypedValuesWithSqlNullRules) {
  json row = {{"id", "m1"}, {"n", 42}, {"ok", true}, {"gone", nullptr}};
  // Dereferences without a check, so it is only used with filter texts that parse.
  auto f = [](const char* t) {
    std::string e;
    return *parse_filter(t, e);
  };
  EXPECT_TRUE(filter_matches(f("id=eq.m1"), row));
  EXPECT_FALSE(filter_matches(f("id=eq.m2"), row));
  EXPECT_TRUE(filter_matches(f("id=neq.m2"), row));
  // The text "42" matches the number 42 and "true" matches the boolean true, so the comparison
  // goes by the row value's type.
  EXPECT_TRUE(filter_matches(f("n=eq.42"), row));
  EXPECT_TRUE(filter_matches(f("ok=eq.true"), row));
  // null and missing columns match neither eq nor neq
  EXPECT_FALSE(filter_matches(f("gone=eq.null"), row));
  EXPECT_FALSE(filter_matches(f("gone=neq.x"), row));
  EXPECT_FALSE(filter_matches(f("missing=neq.x"), row));
}

TEST(Binding, ValidatesTableEventSchemaAndFilterColumn) {
  struct Case {
    json spec;
    bool ok;
  };
  // The event is case-insensitive ("update" is accepted), "*" means any event, and the table may
  // be left out. The schema must be public, TRUNCATE is refused, the user_credentials table is
  // refused, and a filter on the password column is refused. The event is required, and a spec
  // that is not an object is refused.
  const Case cases[] = {
      {{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "conversation_id=eq.c"}}, true},
      {{{"event", "*"}, {"schema", "public"}, {"table", "contacts"}}, true},
      {{{"event", "update"}, {"schema", "public"}, {"table", "users"}}, true},
      {{{"event", "*"}, {"schema", "public"}}, true},
      {{{"event", "TRUNCATE"}, {"schema", "public"}, {"table", "users"}}, false},
      {{{"event", "INSERT"}, {"schema", "private"}, {"table", "users"}}, false},
      {{{"event", "INSERT"}, {"schema", "public"}, {"table", "user_credentials"}}, false},
      {{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "password=eq.x"}}, false},
      {{{"schema", "public"}, {"table", "users"}}, false},
      {json::array(), false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto b = parse_binding(c.spec, error);
    EXPECT_EQ(b.has_value(), c.ok) << c.spec.dump();
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Binding, FiltersNewRowForInsertUpdateAndOldRowForDelete) {
  std::string e;
  auto b = *parse_binding({{"event", "*"}, {"schema", "public"}, {"table", "contacts"}, {"filter", "contact_user_id=eq.me"}}, e);
  json mine = {{"id", "c1"}, {"contact_user_id", "me"}};
  json other = {{"id", "c2"}, {"contact_user_id", "you"}};
  // The fourth argument is the new row, checked for INSERT; DELETE passes an empty new row and is
  // checked against the old row, the fifth argument.
  EXPECT_TRUE(binding_matches(b, "contacts", "INSERT", mine, nullptr));
  EXPECT_FALSE(binding_matches(b, "contacts", "INSERT", other, nullptr));
  EXPECT_TRUE(binding_matches(b, "contacts", "DELETE", json::object(), mine));
  EXPECT_FALSE(binding_matches(b, "contacts", "DELETE", json::object(), other));
  // A change to another table never matches, even when the row would pass the filter.
  EXPECT_FALSE(binding_matches(b, "messages", "INSERT", mine, nullptr));

  auto only_update = *parse_binding({{"event", "UPDATE"}, {"schema", "public"}, {"table", "users"}}, e);
  // A binding for UPDATE only refuses an INSERT on the same table.
  EXPECT_TRUE(binding_matches(only_update, "users", "UPDATE", mine, mine));
  EXPECT_FALSE(binding_matches(only_update, "users", "INSERT", mine, nullptr));
}
