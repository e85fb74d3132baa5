// A database in a fresh temporary directory, removed after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "db/database.hpp"
#include "util/text.hpp"

// Each test gets its own directory, named with a fresh uuid, so tests never share a database file;
// SetUp opens the database there and TearDown deletes the whole directory.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("velmor-test-" + velmor::util::new_uuid());
    std::filesystem::create_directories(dir);
    database = std::make_unique<velmor::db::Database>(dir / "test.db");
  }
  void TearDown() override {
    // The database is closed before its directory is removed, so the file is no longer held open
    // when it is deleted.
    database.reset();
    std::filesystem::remove_all(dir);
  }
  void user(const std::string& id) {
    database->write([&](velmor::db::Connection& c) {
      // The email is derived from the id, and both timestamps get the literal text 't'.
      c.execute("INSERT INTO users (id, email, username, created_at, updated_at) VALUES (?, ?, ?, 't', 't')",
                {id, id + "@x.test", id});
    });
  }
  // Inserts the conversation, then one participant row per member, each with a new uuid, all
  // inside one write call.
  void conversation(const std::string& id, std::initializer_list<std::string> members) {
    database->write([&](velmor::db::Connection& c) {
      c.execute("INSERT INTO conversations (id, created_at, updated_at) VALUES (?, 't', 't')", {id});
      for (const auto& m : members)
        c.execute("INSERT INTO conversation_participants (id, conversation_id, user_id, joined_at) VALUES (?, ?, ?, 't')",
                  {velmor::util::new_uuid(), id, m});
    });
  }

  std::filesystem::path dir;
  std::unique_ptr<velmor::db::Database> database;
};
