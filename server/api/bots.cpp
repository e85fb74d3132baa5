// AI bot users: created at start, listed by GET /api/bots, and answering one-to-one messages through the
// AI provider as ordinary incoming messages.
#include <iostream>

#include "api/ai.hpp"
#include "api/bots.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/route_table.hpp"
#include "util/text.hpp"

namespace velmor::api {

namespace {
struct BotSeed {
  const char* id;
  const char* username;
  const char* display_name;
  const char* personal_message;
  const char* model;
  const char* picture;
};
// Fixed ids let seed_bots run at every start without inserting any bot twice.
const BotSeed kBots[] = {
    {"00000000-0000-4000-8000-00000000b001", "velmor-aria", "Aria", "Ask me anything, I answer in a flash",
     "anthropic/claude-4.5-sonnet", "rocket_launch.png"},
    {"00000000-0000-4000-8000-00000000b002", "velmor-milo", "Milo", "Your friendly trivia buddy", "openai/gpt-5-mini",
     "chess_pieces.png"},
    {"00000000-0000-4000-8000-00000000b003", "velmor-nova", "Nova", "Writing help and bright ideas",
     "google/gemini-2.5-flash", "orange_daisy.png"},
};

// Linear lookup by id. Returns null for any user not in kBots, and the caller then falls back to a
// default model.
const BotSeed* seed_of(const std::string& id) {
  for (const auto& b : kBots)
    if (id == b.id) return &b;
  return nullptr;
}
}  // namespace

// Inserts inside one write and collects the new rows. They are published only after the write
// returns, so listeners see only stored rows.
void seed_bots(Resources& r) {
  std::vector<json> created;
  r.app.db->write([&](db::Connection& c) {
    for (const auto& b : kBots) {
      if (c.query_one("SELECT 1 AS x FROM users WHERE id = ?", {std::string(b.id)})) continue;
      std::string now = util::now_iso();
      std::string email = std::string(b.username) + "@bots.velmor.invalid";
      // An account that already holds the name keeps it; that bot is left out.
      if (c.query_one("SELECT 1 AS x FROM users WHERE username = ? OR email = ?", {std::string(b.username), email})) {
        std::cerr << "Bot " << b.username << " not created: the name is taken" << std::endl;
        continue;
      }
      // is_ai_bot = 1 is what list_bots selects on. The picture path is prefixed with the default
      // pictures folder.
      c.execute("INSERT INTO users (id, email, username, display_name, personal_message, display_picture_url, "
                "presence_status, last_seen, is_ai_bot, created_at, updated_at) "
                "VALUES (?, ?, ?, ?, ?, ?, 'online', ?, 1, ?, ?)",
                {std::string(b.id), email, std::string(b.username), std::string(b.display_name),
                 std::string(b.personal_message), std::string("/default-profile-pictures/") + b.picture, now, now, now});
      // Re-reads the full row so the published change carries every column, including database
      // defaults.
      created.push_back(*fetch(c, "users", b.id));
    }
  });
  for (auto& row : created) r.app.publish_change("users", "INSERT", row);
}

namespace {
// GET /api/bots: the AI bot users by name.
http::Response list_bots(const ResourcesPtr& r, http::Request& req) {
  r->app.require_user(req);
  json list = r->app.db->read([&](db::Connection& c) {
    json out = json::array();
    // id breaks ties between equal display names, so the order stays stable.
    for (auto& row : c.query("SELECT id FROM users WHERE is_ai_bot = 1 ORDER BY display_name, id"))
      out.push_back(user_by_id(c, row["id"].get<std::string>()));
    return out;
  });
  return http::ok({{"bots", list}});
}

}  // namespace

void register_bot_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
      {V::get, "/api/bots", list_bots},
  });
}

// Reads the history in one read, calls the AI provider outside any database access, and then
// writes the answer in a separate write.
void answer_bot_message(Resources& r, const std::string& conversation_id, const std::string& bot_id,
                        const std::string& user_id) {
  json history = json::array();
  std::string name;
  r.app.db->read([&](db::Connection& c) {
    auto bot = fetch(c, "users", bot_id);
    name = bot ? (*bot)["display_name"].get<std::string>() : "Bot";
    history.push_back({{"role", "system"},
                       {"content", "You are " + name + ", a friendly assistant inside an instant messenger. "
                                   "Answer briefly and in plain text."}});
    // The inner query takes the 20 newest text messages, newest first. The outer query puts them
    // back oldest first so the model reads the talk in order. Rowid breaks ties between equal
    // timestamps. System messages such as call notes are left out.
    for (auto& row : c.query("SELECT sender_id, content FROM (SELECT sender_id, content, created_at, rowid AS rid "
                             "FROM messages WHERE conversation_id = ? AND message_type = 'text' "
                             "ORDER BY created_at DESC, rowid DESC LIMIT 20) ORDER BY created_at, rid",
                             {conversation_id}))
      history.push_back({{"role", row["sender_id"] == bot_id ? "assistant" : "user"}, {"content", row["content"]}});
  });
  const BotSeed* seed = seed_of(bot_id);
  std::string error;
  auto chunks = ai_reply(r, seed ? seed->model : "anthropic/claude-4.5-sonnet", history, error);
  std::string text;
  for (auto& c : chunks) text += c;
  // When the provider gives no text at all, the user still gets an apology message.
  if (text.empty()) text = "Sorry, I cannot answer right now.";
  Changes ch;
  r.app.db->write([&](db::Connection& c) {
    // Rechecked at write time because the AI call can take long. If either party has left the
    // conversation meanwhile, nothing is inserted.
    if (!is_participant(c, conversation_id, bot_id) || !is_participant(c, conversation_id, user_id)) return;
    insert_message(c, ch, conversation_id, bot_id, text, "text", json::object());
  });
  // Published only after the write has returned.
  ch.publish(r.app);
}

}  // namespace velmor::api

namespace velmor::api {

void bot_busy_reply(Resources& r, const std::string& conversation_id, const std::string& bot_id) {
  Changes ch;
  // Inserted as the bot's own message with no participation check, then published once the write
  // returns.
  r.app.db->write([&](db::Connection& c) {
    insert_message(c, ch, conversation_id, bot_id, "I am answering many messages right now. Please try again in a moment.",
                   "text", json::object());
  });
  ch.publish(r.app);
}

}  // namespace velmor::api
