// Change-feed subscriptions: the binding a client asks for in phx_join ({event, schema, table, filter})
// and the row filters "<column>=eq.<value>" and "<column>=neq.<value>".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::realtime {

using json = nlohmann::json;

struct Filter {
  enum class Op { Eq, Neq };
  std::string column;
  Op op = Op::Eq;
  std::string value;
};

// Parses "<column>=<op>.<value>"; returns nullopt and sets `error` for anything else.
std::optional<Filter> parse_filter(std::string_view text, std::string& error);

// The text form of a JSON value as a filter compares it: strings as they are, numbers in their JSON form,
// booleans "true"/"false"; null and structured values have none.
std::optional<std::string> filter_text(const json& v);

// SQL semantics: a missing or null column matches neither eq nor neq.
bool filter_matches(const Filter& f, const json& row);

struct Binding {
  std::int64_t id = 0;
  std::string event;  // "INSERT", "UPDATE", "DELETE" or "*"
  std::string table;  // empty = every table
  std::optional<Filter> filter;
};

// Validates one entry of config.postgres_changes: schema "public", a known table (or none / "*"),
// an event of INSERT/UPDATE/DELETE/"*" in any case, and a filter on a column of that table.
std::optional<Binding> parse_binding(const json& spec, std::string& error);

// Whether a change of `table` of kind `type` reaches the binding. The filter looks at the new row for
// INSERT and UPDATE and at the old row for DELETE.
bool binding_matches(const Binding& b, const std::string& table, const std::string& type, const json& record,
                     const json& old_record);

}  // namespace velmor::realtime
