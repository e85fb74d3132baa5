// AI assistant: conversations, messages and POST /api/ai/messages, whose reply is a stream of "data: " blocks
// ("conversation" for a new conversation, then `chunk` blocks, then `done`, or an `error` block).
#include <chrono>
#include <iostream>

#include "util/json.hpp"
#include <thread>

#include "api/outbound.hpp"
#include "api/ai.hpp"
#include "api/records.hpp"
#include "api/resources.hpp"
#include "api/text_fields.hpp"
#include "api/route_table.hpp"
#include "api/write_reply.hpp"
#include "util/text.hpp"

namespace velmor::api {

using http::ApiError;

namespace {

const char* kDefaultModel = "anthropic/claude-4.5-sonnet";

std::vector<std::string> split_chunks(const std::string& text) {
  // Cuts after spaces, about every 24 bytes, never inside a UTF-8 sequence.
  std::vector<std::string> out;
  std::string cur;
  // A piece ends only after a space, once it holds at least 24 bytes and the next byte does not
  // continue a UTF-8 sequence: "one two three four five six seven" is cut after "five " (24
  // bytes), leaving "six seven"; text with no spaces stays in one piece however long.
  for (std::size_t i = 0; i < text.size(); ++i) {
    cur.push_back(text[i]);
    bool boundary = i + 1 >= text.size() || (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80;
    if (boundary && cur.size() >= 24 && text[i] == ' ') {
      out.push_back(cur);
      cur.clear();
    }
  }
  // What remains after the last cut becomes the final piece; empty text gives no pieces at all.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string offline_reply(const json& history) {
  std::string last;
  // The last entry with role "user" wins; with none, the quoted text is empty.
  for (const auto& m : history)
    if (m.value("role", "") == "user") last = m.value("content", "");
  std::string quoted = last;
  if (quoted.size() > 200) {
    // If byte 200 is a UTF-8 continuation byte the cut moves back to the start of its sequence, so
    // no character is split; "..." marks the cut.
    std::size_t n = 200;
    while (n > 0 && (static_cast<unsigned char>(quoted[n]) & 0xC0) == 0x80) --n;
    quoted = quoted.substr(0, n) + "...";
  }
  std::string lower = util::to_lower(last);
  std::string answer;
  // The greeting is chosen on the lowercased text: "hello" or "hey" anywhere, or "hi" at the very
  // start.
  if (lower.find("hello") != std::string::npos || lower.find("hi") == 0 || lower.find("hey") != std::string::npos)
    answer = "Hello! ";
  answer +=
      "I am the offline assistant built into this local Velmor server. No language model is configured, so I "
      "cannot really understand or answer your message; I can only confirm that it arrived. You wrote: \"" +
      quoted + "\". To get real answers, the server's operator can configure an AI provider.";
  return answer;
}

}  // namespace

bool ai_stream(Resources& r, const std::string& model, const json& history,
               const std::function<bool(const std::string&)>& on_chunk, std::string& error, bool pace) {
  // An empty provider address selects the offline reply; a false from on_chunk ends it early but
  // still counts as success.
  if (r.settings.ai_base_url.empty()) {
    for (const auto& piece : split_chunks(offline_reply(history))) {
      if (!on_chunk(piece)) return true;
      // With pace set, each piece waits 15 ms before the next one is offered.
      if (pace) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return true;
  }
  // Trailing slashes are dropped so the path joins cleanly: a base ending in "/v1/" is asked at
  // "/v1/chat/completions".
  std::string base = r.settings.ai_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!parse_url(base)) {
    error = "The AI provider address is not supported (http:// or https:// only)";
    return false;
  }
  try {
    OutboundRequest req;
    req.method = "POST";
    // The request can be cancelled through r.outbound_cancel and gives up after 120 seconds.
    req.cancel = &r.outbound_cancel;
    req.timeout = std::chrono::seconds(120);
    req.headers.emplace_back("Content-Type", "application/json");
    req.headers.emplace_back("Accept", "text/event-stream, application/json");
    if (!r.settings.ai_api_key.empty()) req.headers.emplace_back("Authorization", "Bearer " + r.settings.ai_api_key);
    // The body carries the model, the history as messages and a request to stream.
    req.body = json{{"model", model}, {"messages", history}, {"stream", true}}.dump();
    // The reply is either a stream of "data: " lines with `choices[0].delta.content`, ended by
    // "data: [DONE]", or (providers that do not stream) one JSON document with `choices[0].message.content`.
    std::string pending, whole;
    // sse records that some "data:" line arrived; stopped ends reading, either at "[DONE]" or when
    // on_chunk refuses; any records that non-empty text reached on_chunk.
    bool sse = false, stopped = false, any = false;
    auto line_done = [&](const std::string& line) {
      std::string l = line;
      // A trailing carriage return is removed first so "\r\n" line endings work; lines not
      // starting with "data:" (event names, comments, blank separators) are ignored.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      if (l.rfind("data:", 0) != 0) return;
      sse = true;
      std::string payload = trimmed(l.substr(5));
      if (payload == "[DONE]") {
        stopped = true;
        return;
      }
      auto j = util::parse_json_or_discarded(payload);
      // Payloads that do not parse or lack a non-empty choices array are skipped rather than
      // failing the whole reply.
      if (!j.is_object() || !j.contains("choices") || !j["choices"].is_array() || j["choices"].empty()) return;
      const json& delta = j["choices"][0].contains("delta") ? j["choices"][0]["delta"] : json();
      if (delta.is_object() && delta.contains("content") && delta["content"].is_string()) {
        std::string text = delta["content"];
        if (!text.empty()) {
          any = true;
          if (!on_chunk(text)) stopped = true;
        }
      }
    };
    OutboundResult res = outbound_stream(base + "/chat/completions", req, [&](std::string_view data) {
      // The raw body is also kept for the non-streaming case, but stops growing once 8 MiB (8u <<
      // 20 bytes) are held.
      if (whole.size() < (8u << 20)) whole.append(data);
      pending.append(data);
      std::size_t nl;
      // Complete lines are taken off pending one by one while a partial line waits for more data;
      // returning false tells outbound_stream to stop reading.
      while (!stopped && (nl = pending.find('\n')) != std::string::npos) {
        line_done(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
      return !stopped;
    });
    // A last line with no newline is handled once the body has ended.
    if (!pending.empty() && !stopped) line_done(pending);
    // Any status outside 200 to 299 fails; the provider's error field may be an object with a
    // message or a plain string.
    if (res.status / 100 != 2) {
      auto body = util::parse_json_or_discarded(res.body);
      std::string detail;
      if (body.is_object() && body.contains("error")) {
        const auto& e = body["error"];
        detail = e.is_object() ? util::text_field(e, "message").value_or("") : e.is_string() ? e.get<std::string>() : "";
      }
      // The provider's text may echo the request, key included: it goes to the log only, with the key
      // masked; the user gets the assistant's own failure text.
      std::string logged = "AI provider answered with status " + std::to_string(res.status) +
                           (detail.empty() ? "" : ": " + detail.substr(0, 300));
      std::cerr << mask_secret(logged, r.settings.ai_api_key) << std::endl;
      error = kAiFailed;
      return false;
    }
    // When no "data:" line appeared, the kept body is read as one JSON document and its message
    // content is cut with split_chunks before being handed on.
    if (!sse) {
      auto body = util::parse_json_or_discarded(whole);
      std::string text;
      if (body.is_object() && body.contains("choices") && body["choices"].is_array() && !body["choices"].empty()) {
        const auto& msg = body["choices"][0]["message"];
        if (msg.is_object() && msg.contains("content") && msg["content"].is_string()) text = msg["content"];
      }
      for (const auto& piece : split_chunks(text)) {
        any = true;
        if (!on_chunk(piece)) break;
      }
    }
    // A reply that produced no text fails even when the status was 2xx.
    if (!any) {
      std::cerr << "AI provider sent an empty reply" << std::endl;
      error = kAiFailed;
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    std::cerr << mask_secret(std::string("AI provider request failed: ") + e.what(), r.settings.ai_api_key)
              << std::endl;
    // Any exception from the request or the parsing is logged with the key masked and reported to
    // the user as kAiFailed.
    error = kAiFailed;
    return false;
  }
}

std::vector<std::string> ai_reply(Resources& r, const std::string& model, const json& history, std::string& error) {
  std::vector<std::string> out;
  // The collector never refuses a piece and pace is off, so all pieces arrive without delay; on
  // failure the caller gets an empty list.
  if (!ai_stream(r, model, history, [&](const std::string& c) { out.push_back(c); return true; }, error, false))
    return {};
  return out;
}

namespace {

// Maps the stored snake_case columns to the API's camelCase fields.
json conversation_json(const json& row) {
  return {{"id", row["id"]}, {"title", row["title"]}, {"model", row["model"]},
          {"createdAt", row["created_at"]}, {"updatedAt", row["updated_at"]}};
}

json ai_message_json(const json& row) {
  json meta = row["metadata"];
  // Metadata that is not a JSON object is sent as an empty object.
  if (!meta.is_object()) meta = json::object();
  return {{"id", row["id"]}, {"conversationId", row["conversation_id"]}, {"role", row["role"]},
          {"content", row["content"]}, {"metadata", meta}, {"createdAt", row["created_at"]}};
}

// Each block is one "data: " line closed by a blank line; the replace handler substitutes invalid
// UTF-8 instead of throwing.
std::string block(const json& j) { return "data: " + j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n"; }

json own_conversation(db::Connection& c, const std::string& id, const std::string& user) {
  auto row = fetch(c, "ai_conversations", id);
  // A conversation that is missing and one owned by someone else give the same 404, so callers
  // cannot tell the two apart.
  if (!row || (*row)["user_id"] != user) throw ApiError(404, "Conversation not found");
  return *row;
}

// GET /api/ai/conversations: the caller's assistant conversations, latest first.
http::Response list_ai_conversations(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  // Ids are read first, newest update first with id breaking ties, and then each full row is
  // fetched.
  json list = r->app.db->read([&](db::Connection& c) {
    json out = json::array();
    for (auto& row : c.query("SELECT id FROM ai_conversations WHERE user_id = ? ORDER BY updated_at DESC, id", {user.id}))
      out.push_back(conversation_json(*fetch(c, "ai_conversations", row["id"].get<std::string>())));
    return out;
  });
  return http::ok({{"conversations", list}});
}

// GET /api/ai/conversations/:id/messages: the latest messages, oldest first.
http::Response ai_history(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  std::int64_t limit = 50;
  // The limit must be a whole number from 1 to 200: "12abc" parses only 2 of its 5 characters and
  // becomes -1, while "0" or "500" fall outside the range; each gets a 400.
  if (req.query.count("limit")) {
    const std::string& v = req.query["limit"];
    try {
      std::size_t n = 0;
      limit = std::stoll(v, &n);
      if (n != v.size()) limit = -1;
    } catch (...) {
      limit = -1;
    }
    if (limit < 1 || limit > 200) throw ApiError(400, "limit must be a whole number from 1 to 200");
  }
  json list = r->app.db->read([&](db::Connection& c) {
    // Ownership is checked before any message is read; a foreign or missing conversation throws
    // 404.
    own_conversation(c, req.params["id"], user.id);
    json out = json::array();
    // The inner query takes the newest limit messages, rowid breaking ties between equal
    // timestamps; the outer query returns them oldest first.
    auto rows = c.query("SELECT id FROM (SELECT id, created_at, rowid AS rid FROM ai_messages WHERE conversation_id = ? "
                        "ORDER BY created_at DESC, rowid DESC LIMIT ?) ORDER BY created_at, rid",
                        {req.params["id"], limit});
    for (auto& row : rows) out.push_back(ai_message_json(*fetch(c, "ai_messages", row["id"].get<std::string>())));
    return out;
  });
  return http::ok({{"messages", list}});
}

// DELETE /api/ai/conversations/:id: the conversation and its messages.
http::Response delete_ai_conversation(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  return write_then_ok(r, [id = req.params["id"], uid = user.id](db::Connection& c, Changes&) {
    // Ownership is checked in the same write as the delete, so another user's conversation gives
    // 404 and is left in place.
    own_conversation(c, id, uid);
    c.execute("DELETE FROM ai_conversations WHERE id = ?", {id});
    return json{{"deleted", true}, {"conversationId", id}};
  });
}

http::Response assistant_stream(const ResourcesPtr& r, bool created, const json& conversation, const json& user_message,
                                const json& history, const std::string& model, const std::string& uid);

// POST /api/ai/messages: the reply streamed as "data: " blocks.
http::Response ask_assistant(const ResourcesPtr& r, http::Request& req) {
  auto user = r->app.require_user(req);
  const json& body = req.json_object();
  // The content may be up to 32000 long before trimming; whitespace alone counts as empty and is
  // refused.
  std::string content = trimmed(http::require_string(body, "content", 32000));
  if (content.empty()) throw ApiError(400, "content is required");
  // A missing or blank model falls back to kDefaultModel; control characters in it are refused.
  std::string model = trimmed(http::optional_string(body, "model", 200).value_or(kDefaultModel));
  if (model.empty()) model = kDefaultModel;
  refuse_control_chars(model, "model");
  auto conv_id = http::optional_string(body, "conversationId", 100);
  // webSearchEnabled may be absent, null or a boolean; any other type is a 400.
  if (body.contains("webSearchEnabled") && !body["webSearchEnabled"].is_boolean() && !body["webSearchEnabled"].is_null())
    throw ApiError(400, "webSearchEnabled must be true or false");

  // Each reply holds a thread while the provider answers; beyond this many at once the server says so.
  if (r->tasks.pending() >= kMaxLongRequests) throw ApiError(503, "The assistant is busy, please try again in a moment");
  // The question is stored first (without an I/O thread waiting for the writer); the reply streams once
  // it is committed.
  struct Question {
    bool created = false;
    json conversation, user_message, history = json::array();
  };
  // Both callbacks share the Question: the first fills it inside the transaction, the second reads
  // it once that transaction has committed.
  auto q = std::make_shared<Question>();
  std::string uid = user.id;
  return r->app.after_commit(
      [q, conv_id, uid, content, model](db::Connection& c) {
        std::string now = util::now_iso();
        std::string id;
        // With a conversationId the caller must own it; without one a conversation titled from the
        // content is made and created is set, so the stream announces it first.
        if (conv_id) {
          id = own_conversation(c, *conv_id, uid)["id"];
        } else {
          id = util::new_uuid();
          q->created = true;
          c.execute("INSERT INTO ai_conversations (id, user_id, title, model, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                    {id, uid, ai_title_from(content), model, now, now});
        }
        std::string mid = util::new_uuid();
        c.execute("INSERT INTO ai_messages (id, conversation_id, user_id, role, content, metadata, created_at) "
                  "VALUES (?, ?, ?, 'user', ?, '{}', ?)",
                  {mid, id, uid, content, now});
        // The conversation takes the model used for this question and its update time moves
        // forward.
        c.execute("UPDATE ai_conversations SET updated_at = ?, model = ? WHERE id = ?", {now, model, id});
        q->user_message = ai_message_json(*fetch(c, "ai_messages", mid));
        q->conversation = conversation_json(*fetch(c, "ai_conversations", id));
        // History is the newest 40 messages, the question just stored included, oldest first;
        // every role other than "user" is sent as "assistant".
        for (auto& row : c.query("SELECT role, content FROM (SELECT role, content, created_at, rowid AS rid FROM ai_messages "
                                 "WHERE conversation_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 40) "
                                 "ORDER BY created_at, rid",
                                 {id}))
          q->history.push_back({{"role", row["role"] == "user" ? "user" : "assistant"}, {"content", row["content"]}});
      },
      [r, q, model, uid] { return assistant_stream(r, q->created, q->conversation, q->user_message, q->history, model, uid); });
}

// The streamed reply to a stored question.
http::Response assistant_stream(const ResourcesPtr& r, bool created, const json& conversation, const json& user_message,
                                const json& history, const std::string& model, const std::string& uid) {
  http::Response res;
  res.status = 200;
  res.content_type = "text/event-stream; charset=utf-8";
  res.headers.emplace_back("Cache-Control", "no-cache");
  // These headers ask caches and buffering proxies that honour them to pass each block on at once.
  res.headers.emplace_back("X-Accel-Buffering", "no");
  // The reply is produced on a thread of its own and written block by block as the provider sends it.
  // The thread holds a plain pointer: the resources outlive it (their destructor joins it), and holding
  // a shared one could make that thread the one that destroys them.
  Resources* rp = r.get();
  res.stream = [rp, created, conversation, user_message, history, model, uid](std::shared_ptr<http::StreamWriter> w) {
    // The whole reply runs as a task on r->tasks, so the stream callback itself returns at once.
    rp->tasks.post([rp, created, conversation, user_message, history, model, uid, w] {
      Resources* r = rp;
      try {
        if (created) w->write(block({{"type", "conversation"}, {"conversation", conversation}}));
        std::string full, error;
        bool good = ai_stream(
            *r, model, history,
            [&](const std::string& piece) {
              // A closed connection or a stopping server makes the callback refuse, which ends the
              // provider stream.
              if (r->stopping || w->closed()) return false;
              full += piece;
              w->write(block({{"chunk", piece}}));
              return true;
            },
            error, true);
        // A failure or an empty reply ends in one error block, carrying ai_stream's message when
        // it set one.
        if (!good || full.empty()) {
          w->write(block({{"error", error.empty() ? "The assistant could not answer" : error}}));
        } else {
          json assistant;
          std::string cid = conversation["id"];
          r->app.db->write([&](db::Connection& c) {
            // If the conversation was deleted while the reply streamed, nothing is stored and the
            // final block carries a null message.
            if (!fetch(c, "ai_conversations", cid)) return;  // deleted meanwhile
            std::string mid = util::new_uuid(), now = util::now_iso();
            // The stored metadata notes the model and whether the offline responder or a
            // configured provider answered.
            json meta = {{"model", model}, {"provider", r->settings.ai_base_url.empty() ? "offline" : "configured"}};
            c.execute("INSERT INTO ai_messages (id, conversation_id, user_id, role, content, metadata, created_at) "
                      "VALUES (?, ?, ?, 'assistant', ?, ?, ?)",
                      {mid, cid, uid, full, meta.dump(), now});
            c.execute("UPDATE ai_conversations SET updated_at = ? WHERE id = ?", {now, cid});
            assistant = ai_message_json(*fetch(c, "ai_messages", mid));
          });
          // The closing block pairs an empty chunk with done, both stored messages, the
          // conversation id and its title.
          w->write(block({{"chunk", ""},
                          {"done", true},
                          {"message", assistant},
                          {"userMessage", user_message},
                          {"conversationId", cid},
                          {"title", conversation["title"]}}));
        }
      } catch (const std::exception& e) {
        std::cerr << "AI reply failed: " << e.what() << std::endl;
        // An exception becomes one generic error block, and finish is reached on every path.
        w->write(block({{"error", "The assistant could not answer"}}));
      }
      w->finish();
    });
  };
  return res;
}

}  // namespace

void register_ai_routes(const ResourcesPtr& r) {
  using V = http::bhttp::verb;
  mount(r, {
      {V::get, "/api/ai/conversations", list_ai_conversations},
      {V::get, "/api/ai/conversations/:id/messages", ai_history},
      {V::delete_, "/api/ai/conversations/:id", delete_ai_conversation},
      {V::post, "/api/ai/messages", ask_assistant},
  });
}

}  // namespace velmor::api
