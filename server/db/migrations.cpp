/*
 * Keeps the schema as a list of numbered SQL scripts and brings a connection's database up to the
 * newest one. current_version makes sure the bookkeeping table exists and reads the highest
 * version recorded in it. apply_migrations runs each script whose version is above that number, in
 * its own BEGIN IMMEDIATE transaction together with the row that records it. A failing script is
 * rolled back and ends the run with an Error naming the migration, so the versions before it stay
 * applied and the next run starts again from the failed one.
 */
#include "db/migrations.hpp"

#include "util/text.hpp"

namespace velmor::db {

namespace {
const char* kInitialSchema = R"SQL(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL DEFAULT '',
  personal_message TEXT NOT NULL DEFAULT '',
  display_picture_url TEXT,
  presence_status TEXT NOT NULL DEFAULT 'offline' CHECK (presence_status IN
    ('online','away','be_right_back','on_the_phone','out_to_lunch','busy','appear_offline','offline')),
  last_seen TEXT,
  is_ai_bot INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE user_credentials (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  password_hash TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE auth_sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  refreshed_at TEXT,
  revoked_at TEXT
);
CREATE INDEX auth_sessions_user ON auth_sessions(user_id);

CREATE TABLE refresh_tokens (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES auth_sessions(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at INTEGER,
  replaced_by TEXT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens(session_id);

CREATE TABLE contacts (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  contact_user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  status TEXT NOT NULL CHECK (status IN ('pending','accepted','blocked')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (user_id, contact_user_id),
  CHECK (user_id <> contact_user_id)
);
CREATE INDEX contacts_contact_user ON contacts(contact_user_id);

CREATE TABLE contact_groups (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL CHECK (length(name) BETWEEN 1 AND 50),
  display_order INTEGER NOT NULL DEFAULT 0 CHECK (display_order >= 0),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX contact_groups_user ON contact_groups(user_id);

CREATE TABLE contact_group_memberships (
  id TEXT PRIMARY KEY,
  group_id TEXT NOT NULL REFERENCES contact_groups(id) ON DELETE CASCADE,
  contact_id TEXT NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  UNIQUE (group_id, contact_id)
);
CREATE INDEX contact_group_memberships_user ON contact_group_memberships(user_id);
CREATE INDEX contact_group_memberships_contact ON contact_group_memberships(contact_id);

CREATE TABLE conversations (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL DEFAULT 'one_on_one',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE conversation_participants (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  joined_at TEXT NOT NULL,
  last_read_at TEXT,
  UNIQUE (conversation_id, user_id)
);
CREATE INDEX conversation_participants_user ON conversation_participants(user_id);

CREATE TABLE messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  content TEXT NOT NULL DEFAULT '',
  message_type TEXT NOT NULL DEFAULT 'text'
    CHECK (message_type IN ('text','image','wink','voice','file','system')),
  metadata TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(metadata)),
  created_at TEXT NOT NULL,
  delivered_at TEXT,
  read_at TEXT
);
CREATE INDEX messages_conversation_created ON messages(conversation_id, created_at);
CREATE INDEX messages_sender ON messages(sender_id);

CREATE TABLE uploads (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('display_picture','voice_clip','file')),
  filename TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL CHECK (size >= 0),
  storage_path TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX uploads_user ON uploads(user_id);

CREATE TABLE file_transfer_requests (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  message_id TEXT REFERENCES messages(id) ON DELETE SET NULL,
  sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  receiver_id TEXT REFERENCES users(id) ON DELETE CASCADE,
  filename TEXT NOT NULL,
  file_size INTEGER NOT NULL CHECK (file_size >= 0),
  mime_type TEXT NOT NULL DEFAULT 'application/octet-stream',
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN
    ('pending','accepted','declined','expired','cancelled','failed','completed')),
  upload_id TEXT REFERENCES uploads(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  expires_at TEXT
);
CREATE INDEX file_transfer_requests_conversation ON file_transfer_requests(conversation_id);
CREATE INDEX file_transfer_requests_message ON file_transfer_requests(message_id);

CREATE TABLE calls (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  initiator_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  call_type TEXT NOT NULL CHECK (call_type IN ('voice','video')),
  status TEXT NOT NULL DEFAULT 'ringing'
    CHECK (status IN ('ringing','active','completed','declined','missed','failed')),
  message_id TEXT REFERENCES messages(id) ON DELETE SET NULL,
  answered_by TEXT REFERENCES users(id),
  ended_by TEXT REFERENCES users(id),
  started_at TEXT NOT NULL,
  answered_at TEXT,
  ended_at TEXT,
  duration_seconds INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX calls_conversation ON calls(conversation_id);

CREATE TABLE ai_conversations (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  model TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX ai_conversations_user ON ai_conversations(user_id, updated_at);

CREATE TABLE ai_messages (
  id TEXT PRIMARY KEY,
  conversation_id TEXT NOT NULL REFERENCES ai_conversations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  metadata TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(metadata)),
  created_at TEXT NOT NULL
);
CREATE INDEX ai_messages_conversation ON ai_messages(conversation_id, created_at);
)SQL";

// Unread messages are few beside the history: a partial index keeps unread counts and mark-read
// proportional to what is unread, whatever the history's length.
const char* kUnreadIndex = R"SQL(
CREATE INDEX messages_unread ON messages(conversation_id, sender_id) WHERE read_at IS NULL;
)SQL";

// The key a client gives a message it sends, so that a send repeated after a lost reply stores nothing twice.
// Kept apart from the messages themselves: their rows, and so the change feeds, stay as they were.
const char* kMessageClientIds = R"SQL(
CREATE TABLE message_client_ids (
  sender_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  client_message_id TEXT NOT NULL,
  message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  PRIMARY KEY (sender_id, client_message_id)
) WITHOUT ROWID;
CREATE INDEX message_client_ids_message ON message_client_ids(message_id);
)SQL";

// New entries go at the end with a version above the last. Only versions above the recorded
// maximum ever run, so an entry that is already applied is never run again after it is edited; a
// change needs a new version.
const std::vector<Migration> kMigrations = {
    {1, "initial schema", kInitialSchema},
    {2, "unread messages index", kUnreadIndex},
    {3, "message client ids", kMessageClientIds},
};
}  // namespace

// The list lives for the whole program, so the reference stays valid.
const std::vector<Migration>& migrations() { return kMigrations; }

int current_version(Connection& c) {
  // IF NOT EXISTS lets this run on a fresh file and on every later call. It runs outside any
  // transaction because apply_migrations calls it before its first BEGIN.
  c.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
      "applied_at TEXT NOT NULL)");
  // MAX over an empty table gives NULL, and COALESCE turns that into 0. A new database therefore
  // reports 0, and every migration runs.
  auto row = c.query_one("SELECT COALESCE(MAX(version), 0) AS v FROM schema_migrations");
  // An aggregate query always returns one row, so the 0 after the colon is only a fallback.
  return row ? (*row)["v"].get<int>() : 0;
}

void apply_migrations(Connection& c, const std::vector<Migration>& list) {
  int have = current_version(c);
  for (const auto& m : list) {
    if (m.version <= have) continue;
    // IMMEDIATE takes the write lock before the script starts. The script and its
    // schema_migrations row then commit together, so a version is recorded only if all of its
    // script ran.
    c.execute("BEGIN IMMEDIATE");
    try {
      // exec_script runs the whole multi-statement text, which here always comes from the
      // constants above.
      c.exec_script(m.sql);
      // The version is cast because Param holds integers only as std::int64_t.
      c.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, ?)",
                {static_cast<std::int64_t>(m.version), m.name, util::now_iso()});
      c.execute("COMMIT");
    } catch (const std::exception& e) {
      try {
        // A failing ROLLBACK is swallowed so that the script's own error is the one reported.
        c.execute("ROLLBACK");
      } catch (...) {
      }
      // The new Error always carries SQLITE_ERROR, so the caller gets the original failure only in
      // the message text. For example, a CHECK violation in version 3 reads "Migration 3 (message
      // client ids) failed: SQL script failed: …".
      throw Error("Migration " + std::to_string(m.version) + " (" + m.name + ") failed: " + e.what(), SQLITE_ERROR);
    }
    // have follows the last applied version. A later entry numbered at or below it is skipped,
    // which is why the list must be in ascending order.
    have = m.version;
  }
}

}  // namespace velmor::db
