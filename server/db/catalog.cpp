/*
 * Holds a fixed list of tables with the kind of each column, and reshapes database rows to match
 * those kinds. find_table looks a table up by name, and has_column checks one of its columns.
 * shape_row turns integer booleans into true or false and JSON text into parsed values, changing
 * only columns the table lists.
 */
#include "db/catalog.hpp"

namespace velmor::db {

namespace {
using K = ColumnKind;
// A const static list: pointers returned by find_table point into it and stay valid for the
// program's life.
const std::vector<TableInfo> kTables = {
    {"users",
     {{"id", K::Text}, {"email", K::Text}, {"username", K::Text}, {"display_name", K::Text},
      {"personal_message", K::Text}, {"display_picture_url", K::Text}, {"presence_status", K::Text},
      {"last_seen", K::Text}, {"is_ai_bot", K::Bool}, {"created_at", K::Text}, {"updated_at", K::Text}}},
    {"contacts",
     {{"id", K::Text}, {"user_id", K::Text}, {"contact_user_id", K::Text}, {"status", K::Text},
      {"created_at", K::Text}, {"updated_at", K::Text}}},
    {"contact_groups",
     {{"id", K::Text}, {"user_id", K::Text}, {"name", K::Text}, {"display_order", K::Integer},
      {"created_at", K::Text}, {"updated_at", K::Text}}},
    {"contact_group_memberships",
     {{"id", K::Text}, {"group_id", K::Text}, {"contact_id", K::Text}, {"user_id", K::Text}, {"created_at", K::Text}}},
    {"conversations", {{"id", K::Text}, {"type", K::Text}, {"created_at", K::Text}, {"updated_at", K::Text}}},
    {"conversation_participants",
     {{"id", K::Text}, {"conversation_id", K::Text}, {"user_id", K::Text}, {"joined_at", K::Text},
      {"last_read_at", K::Text}}},
    {"messages",
     {{"id", K::Text}, {"conversation_id", K::Text}, {"sender_id", K::Text}, {"content", K::Text},
      {"message_type", K::Text}, {"metadata", K::Json}, {"created_at", K::Text}, {"delivered_at", K::Text},
      {"read_at", K::Text}}},
    {"file_transfer_requests",
     {{"id", K::Text}, {"conversation_id", K::Text}, {"message_id", K::Text}, {"sender_id", K::Text},
      {"receiver_id", K::Text}, {"filename", K::Text}, {"file_size", K::Integer}, {"mime_type", K::Text},
      {"status", K::Text}, {"upload_id", K::Text}, {"created_at", K::Text}, {"updated_at", K::Text},
      {"expires_at", K::Text}}},
    {"calls",
     {{"id", K::Text}, {"conversation_id", K::Text}, {"initiator_id", K::Text}, {"call_type", K::Text},
      {"status", K::Text}, {"message_id", K::Text}, {"answered_by", K::Text}, {"ended_by", K::Text},
      {"started_at", K::Text}, {"answered_at", K::Text}, {"ended_at", K::Text}, {"duration_seconds", K::Integer},
      {"created_at", K::Text}, {"updated_at", K::Text}}},
    {"uploads",
     {{"id", K::Text}, {"user_id", K::Text}, {"kind", K::Text}, {"filename", K::Text}, {"mime_type", K::Text},
      {"size", K::Integer}, {"storage_path", K::Text}, {"created_at", K::Text}}},
    {"ai_conversations",
     {{"id", K::Text}, {"user_id", K::Text}, {"title", K::Text}, {"model", K::Text}, {"created_at", K::Text},
      {"updated_at", K::Text}}},
    {"ai_messages",
     {{"id", K::Text}, {"conversation_id", K::Text}, {"user_id", K::Text}, {"role", K::Text}, {"content", K::Text},
      {"metadata", K::Json}, {"created_at", K::Text}}},
};
}  // namespace

// Linear scan with exact comparison, so case matters.
bool TableInfo::has_column(const std::string& column) const {
  for (const auto& c : columns)
    if (c.name == column) return true;
  return false;
}

const std::vector<TableInfo>& tables() { return kTables; }

// Linear scan over the twelve entries, with nullptr for a name not in the list.
const TableInfo* find_table(const std::string& name) {
  for (const auto& t : kTables)
    if (t.name == name) return &t;
  return nullptr;
}

void shape_row(const TableInfo& table, nlohmann::json& row) {
  for (const auto& c : table.columns) {
    auto it = row.find(c.name);
    // Missing and null values are left alone, as are keys the table does not list.
    if (it == row.end() || it->is_null()) continue;
    // Bool columns arrive as numbers: is_ai_bot 1 becomes true and 0 false, and any nonzero value
    // counts as true.
    if (c.kind == ColumnKind::Bool && it->is_number()) {
      *it = it->get<long long>() != 0;
    } else if (c.kind == ColumnKind::Json && it->is_string()) {
      // Parsing without exceptions gives a discarded value on malformed text, and then the
      // original string stays in the row. Valid text such as {"a":1} in metadata becomes an
      // object.
      auto parsed = nlohmann::json::parse(it->get<std::string>(), nullptr, false);
      if (!parsed.is_discarded()) *it = std::move(parsed);
    }
  }
}

}  // namespace velmor::db
