/*
 * Turns a client's postgres_changes entries into Binding values and decides whether a row change
 * reaches one. parse_binding checks the event, schema, table and filter of an entry, using
 * parse_filter for the filter text and the catalog to check table and column names.
 * binding_matches later checks the table and the event kind. It then tests the row through
 * filter_matches, which compares the text that filter_text gives for the row's column with the
 * filter value.
 */
#include "realtime/filter.hpp"

#include "db/catalog.hpp"
#include "util/text.hpp"

namespace velmor::realtime {

std::optional<Filter> parse_filter(std::string_view text, std::string& error) {
  // The first '=' ends the column, so a column name never holds one. The value runs from the first
  // '.' after it to the end, so "price=eq.4.5" gives column "price", op "eq" and value "4.5".
  // "a=eq." gives an empty value.
  auto eq = text.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    error = "Invalid filter \"" + std::string(text) + "\": expected <column>=<operator>.<value>";
    return std::nullopt;
  }
  Filter f;
  f.column = std::string(text.substr(0, eq));
  auto rest = text.substr(eq + 1);
  auto dot = rest.find('.');
  if (dot == std::string_view::npos) {
    error = "Invalid filter \"" + std::string(text) + "\": expected <column>=<operator>.<value>";
    return std::nullopt;
  }
  auto op = rest.substr(0, dot);
  // Operators are matched case-sensitively: "EQ" is rejected.
  if (op == "eq") f.op = Filter::Op::Eq;
  else if (op == "neq") f.op = Filter::Op::Neq;
  else {
    error = "Unsupported filter operator \"" + std::string(op) + "\" (supported: eq, neq)";
    return std::nullopt;
  }
  f.value = std::string(rest.substr(dot + 1));
  return f;
}

std::optional<std::string> filter_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  // Numbers compare in their JSON dump form, so an integer 5 gives "5" and a double 5.0 gives
  // "5.0". These are different texts for the same filter value.
  if (v.is_number()) return v.dump();
  return std::nullopt;
}

bool filter_matches(const Filter& f, const json& row) {
  if (!row.is_object()) return false;
  auto it = row.find(f.column);
  if (it == row.end()) return false;
  auto text = filter_text(*it);
  if (!text) return false;
  return f.op == Filter::Op::Eq ? *text == f.value : *text != f.value;
}

std::optional<Binding> parse_binding(const json& spec, std::string& error) {
  if (!spec.is_object()) {
    error = "Each postgres_changes entry must be an object";
    return std::nullopt;
  }
  Binding b;
  auto event = spec.find("event");
  if (event == spec.end() || !event->is_string()) {
    error = "postgres_changes entry needs an event";
    return std::nullopt;
  }
  b.event = event->get<std::string>();
  // Only ASCII letters are uppercased, so "insert" and "Insert" are both accepted. The error
  // message quotes the client's original spelling.
  for (char& ch : b.event)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  if (b.event != "INSERT" && b.event != "UPDATE" && b.event != "DELETE" && b.event != "*") {
    error = "Unsupported postgres_changes event \"" + event->get<std::string>() + "\"";
    return std::nullopt;
  }
  auto schema = spec.find("schema");
  // A missing schema is accepted; a present one must be the string "public".
  if (schema != spec.end() && (!schema->is_string() || *schema != "public")) {
    error = "Unknown schema (only \"public\" exists)";
    return std::nullopt;
  }
  const db::TableInfo* info = nullptr;
  auto table = spec.find("table");
  if (table != spec.end() && !table->is_null()) {
    if (!table->is_string()) {
      error = "postgres_changes table must be a string";
      return std::nullopt;
    }
    std::string t = table->get<std::string>();
    // A null, missing or "*" table leaves b.table empty and info null. That binding then matches
    // every table, and its filter column is not checked against any catalog.
    if (t != "*") {
      info = db::find_table(t);
      if (!info) {
        error = "Unknown table \"" + t + "\"";
        return std::nullopt;
      }
      b.table = t;
    }
  }
  auto filter = spec.find("filter");
  if (filter != spec.end() && !filter->is_null()) {
    if (!filter->is_string()) {
      error = "postgres_changes filter must be a string";
      return std::nullopt;
    }
    auto f = parse_filter(filter->get<std::string>(), error);
    if (!f) return std::nullopt;
    if (info && !info->has_column(f->column)) {
      error = "Unknown column \"" + f->column + "\" in filter on table \"" + info->name + "\"";
      return std::nullopt;
    }
    b.filter = std::move(f);
  }
  return b;
}

bool binding_matches(const Binding& b, const std::string& table, const std::string& type, const json& record,
                     const json& old_record) {
  if (!b.table.empty() && b.table != table) return false;
  if (b.event != "*" && b.event != type) return false;
  if (!b.filter) return true;
  // A DELETE has no new row, so its filter is tested on the old one. INSERT and UPDATE use the new
  // row.
  return filter_matches(*b.filter, type == "DELETE" ? old_record : record);
}

}  // namespace velmor::realtime
