// The tables as the change feeds see them: names, columns and how a stored value becomes JSON.
// Booleans are stored as 0/1 and JSON documents as text; the feeds deliver them typed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace velmor::db {

enum class ColumnKind { Text, Integer, Real, Bool, Json };

struct Column {
  std::string name;
  ColumnKind kind;
};

struct TableInfo {
  std::string name;
  std::vector<Column> columns;
  bool has_column(const std::string& column) const;
};

const std::vector<TableInfo>& tables();
const TableInfo* find_table(const std::string& name);

// Turns a raw row (numbers and texts as SQLite returns them) into its typed JSON form in place.
void shape_row(const TableInfo& table, nlohmann::json& row);

}  // namespace velmor::db
