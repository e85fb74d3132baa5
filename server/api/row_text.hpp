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
  std::string& out() { return out_; }

 private:
  std::string& out_;
  nlohmann::detail::serializer<nlohmann::json> text_;
  nlohmann::json scratch_ = std::string();
};

}  // namespace velmor::api
