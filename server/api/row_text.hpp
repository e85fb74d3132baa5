// Reply text written straight from a statement's columns: a long list then needs no JSON value per row.
// The text is the same the JSON library writes (its escaping; the callers write keys in its order).
#pragma once

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <string>

namespace velmor::api {

class RowTextWriter {
 public:
  explicit RowTextWriter(std::string& out)
      : out_(out), text_(nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace) {}

  // ,"key":<the column>   (without the comma for the first field of an object)
  void field(const char* key, sqlite3_stmt* st, int column, bool first = false) {
    if (!first) out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
    text(st, column);
  }
  // A text column as a JSON string, or null.
  void text(sqlite3_stmt* st, int column) {
    if (sqlite3_column_type(st, column) == SQLITE_NULL) {
      out_ += "null";
      return;
    }
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    scratch_.get_ref<std::string&>().assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
    text_.dump(scratch_, false, false, 0);
  }
  // An integer column as true or false.
  void boolean(sqlite3_stmt* st, int column) { out_ += sqlite3_column_int64(st, column) != 0 ? "true" : "false"; }

  // Where a users row's columns are in a statement.
  struct UserColumns {
    int created_at, display_name, picture_url, email, id, is_ai_bot, last_seen, personal_message, presence,
        updated_at, username;
  };
  // The row as user_json writes it ({"createdAt":...,"username":...}); "offline" for the presence when
  // `hidden` (a blocker seen by the one it blocks).
  void user_object(sqlite3_stmt* st, const UserColumns& c, bool hidden = false) {
    out_ += '{';
    field("createdAt", st, c.created_at, true);
    field("displayName", st, c.display_name);
    field("displayPictureUrl", st, c.picture_url);
    field("email", st, c.email);
    field("id", st, c.id);
    out_ += ",\"isAiBot\":";
    boolean(st, c.is_ai_bot);
    field("lastSeen", st, c.last_seen);
    field("personalMessage", st, c.personal_message);
    if (hidden) out_ += ",\"presenceStatus\":\"offline\"";
    else field("presenceStatus", st, c.presence);
    field("updatedAt", st, c.updated_at);
    field("username", st, c.username);
    out_ += '}';
  }
  std::string& out() { return out_; }

 private:
  std::string& out_;
  nlohmann::detail::serializer<nlohmann::json> text_;
  nlohmann::json scratch_ = std::string();
};

}  // namespace velmor::api
