// Numbered schema migrations, applied in order at start. Add a new entry at the end of the list in
// migrations.cpp for every schema change; never edit one that has shipped.
#pragma once

#include <string>
#include <vector>

#include "db/database.hpp"

namespace velmor::db {

struct Migration {
  int version;
  std::string name;
  std::string sql;
};

const std::vector<Migration>& migrations();
// Applies every migration above the stored version, each in its own transaction.
void apply_migrations(Connection& c, const std::vector<Migration>& list = migrations());
int current_version(Connection& c);

}  // namespace velmor::db
