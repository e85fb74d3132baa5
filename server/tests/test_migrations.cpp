#include <set>

#include "db/catalog.hpp"
#include "db/migrations.hpp"
#include "fixture.hpp"

using namespace velmor;

TEST_F(DbTest, FreshDatabaseHasEveryMigrationAndWal) {
  // The last entry of migrations() is the version a fresh database ends at.
  EXPECT_EQ(database->schema_version(), db::migrations().back().version);
  auto mode = database->read([](db::Connection& c) { return c.query_one("PRAGMA journal_mode"); });
  EXPECT_EQ((*mode)["journal_mode"], "wal");
  auto fk = database->read([](db::Connection& c) { return c.query_one("PRAGMA foreign_keys"); });
  EXPECT_EQ((*fk)["foreign_keys"], 1);
}

TEST_F(DbTest, CatalogMatchesTheMigratedSchema) {
  for (const auto& t : db::tables()) {
    auto cols = database->read([&](db::Connection& c) { return c.query("SELECT name FROM pragma_table_info(?)", {t.name}); });
    std::set<std::string> actual, expected;
    for (auto& r : cols) actual.insert(r["name"].get<std::string>());
    for (auto& c : t.columns) expected.insert(c.name);
    // Sets compare names without order, so column order is ignored. The table name labels a
    // mismatch.
    EXPECT_EQ(actual, expected) << t.name;
  }
}

TEST_F(DbTest, ReopeningAppliesNothingTwice) {
  user("u1");
  // Closes the first handle before opening the same file again, so the second open finds an
  // already migrated schema.
  database.reset();
  database = std::make_unique<db::Database>(dir / "test.db");
  auto n = database->read([](db::Connection& c) { return c.query_one("SELECT COUNT(*) AS n FROM users"); });
  EXPECT_EQ((*n)["n"], 1);
  auto applied = database->read([](db::Connection& c) { return c.query_one("SELECT COUNT(*) AS n FROM schema_migrations"); });
  // One schema_migrations row per migration shows that none was recorded twice.
  EXPECT_EQ((*applied)["n"].get<std::size_t>(), db::migrations().size());
}

TEST_F(DbTest, FailingMigrationRollsBackAndKeepsTheVersion) {
  std::vector<db::Migration> list = db::migrations();
  int next = list.back().version + 1;
  // The first statement succeeds and the second fails on an unknown table. A leftover half_done
  // table would therefore reveal a partial apply.
  list.push_back({next, "broken", "CREATE TABLE half_done (x INTEGER); INSERT INTO no_such_table VALUES (1);"});
  // A lease hands out a connection directly, which is what apply_migrations takes.
  auto lease = database->acquire();
  EXPECT_THROW(db::apply_migrations(*lease, list), db::Error);
  EXPECT_EQ(db::current_version(*lease), next - 1);
  // The table created before the failure is gone, so the migration's statements ran as one
  // transaction.
  EXPECT_FALSE(lease->query_one("SELECT name FROM sqlite_master WHERE name = 'half_done'").has_value());
}

TEST_F(DbTest, RowsAreTypedForTheFeedsAndParametersStayData) {
  user("u1");
  user("u2");
  conversation("c1", {"u1", "u2"});
  database->write([](db::Connection& c) {
    c.execute(
        "INSERT INTO messages (id, conversation_id, sender_id, content, metadata, created_at) VALUES "
        "('m1', 'c1', 'u1', ?, ?, 't')",
        {std::string("'); DROP TABLE users; --"), std::string(R"({"action":"nudge"})")});
  });
  auto row = database->read([](db::Connection& c) { return db::Database::fetch_row(c, "messages", "m1"); });
  ASSERT_TRUE(row);
  // The SQL text comes back literally, so it was bound as a value and not spliced into the
  // statement.
  EXPECT_EQ((*row)["content"], "'); DROP TABLE users; --");
  // metadata comes back parsed as JSON, so its fields can be indexed.
  EXPECT_EQ((*row)["metadata"]["action"], "nudge");
  auto u = database->read([](db::Connection& c) { return db::Database::fetch_row(c, "users", "u1"); });
  // fetch_row types is_ai_bot as a boolean.
  EXPECT_EQ((*u)["is_ai_bot"], false);
  // An unknown table gives an empty result rather than an error.
  EXPECT_FALSE(database->read([](db::Connection& c) { return db::Database::fetch_row(c, "nope", "x"); }).has_value());
}

TEST_F(DbTest, ConstraintsRefuseBadRows) {
  user("u1");
  auto insert_dup = [&] {
    database->write([](db::Connection& c) {
      // The test treats this address as a duplicate of u1's, so e-mail uniqueness must hold across
      // letter case.
      c.execute("INSERT INTO users (id, email, username, created_at, updated_at) VALUES ('u9', 'U1@x.test', 'other', 't', 't')");
    });
  };
  try {
    insert_dup();
    FAIL() << "duplicate e-mail accepted";
  } catch (const db::Error& e) {
    EXPECT_TRUE(e.is_unique_violation());
  }
  EXPECT_THROW(database->write([](db::Connection& c) {
    c.execute("UPDATE users SET presence_status = 'sleeping' WHERE id = 'u1'");
  }), db::Error);
  EXPECT_THROW(database->write([](db::Connection& c) {
    // 'ghost' is no user, so the foreign key refuses the row.
    c.execute("INSERT INTO contacts (id, user_id, contact_user_id, status, created_at, updated_at) VALUES ('k', 'u1', 'ghost', 'pending', 't', 't')");
  }), db::Error);
}

TEST_F(DbTest, MessageClientKeysArePerSenderAndGoWithTheirMessage) {
  user("u1");
  user("u2");
  conversation("c1", {"u1", "u2"});
  database->write([](db::Connection& c) {
    for (const char* id : {"m1", "m2"})
      c.execute("INSERT INTO messages (id, conversation_id, sender_id, created_at) VALUES (?, 'c1', 'u1', 't')", {std::string(id)});
    c.execute("INSERT INTO message_client_ids (sender_id, client_message_id, message_id) VALUES ('u1', 'k', 'm1')");
    // another sender may use the same key; the same sender may not
    c.execute("INSERT INTO message_client_ids (sender_id, client_message_id, message_id) VALUES ('u2', 'k', 'm2')");
  });
  EXPECT_THROW(database->write([](db::Connection& c) {
    c.execute("INSERT INTO message_client_ids (sender_id, client_message_id, message_id) VALUES ('u1', 'k', 'm2')");
  }),
               db::Error);
  // Deleting m1 removes its client key row with it, which leaves only u2's.
  database->write([](db::Connection& c) { c.execute("DELETE FROM messages WHERE id = 'm1'"); });
  auto left = database->read([](db::Connection& c) { return c.query("SELECT sender_id FROM message_client_ids ORDER BY sender_id"); });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["sender_id"], "u2");
}
