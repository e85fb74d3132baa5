#include "realtime/websocket_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <array>
#include <chrono>
#include <iostream>

#include "util/json.hpp"

namespace velmor::realtime {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using json = nlohmann::json;

WebsocketSession::WebsocketSession(net::ip::tcp::socket&& socket, RealtimeContext& ctx)
    : ws_(std::move(socket)), ctx_(ctx) {}

WebsocketSession::~WebsocketSession() { finish(); }

void WebsocketSession::finish() {
  if (finished_) return;
  finished_ = true;
  // The frame being written stays until its write returns (the socket still reads from it); the rest goes.
  queue_.clear();
  std::size_t held = queued_bytes_.exchange(0);
  if (ctx_.budget && budget_id_ != 0) {
    if (held > 0) ctx_.budget->release(budget_id_, held);
    ctx_.budget->leave(budget_id_);
  }
  if (conn_id_ == 0) return;
  try {
    ctx_.hub.detach(conn_id_);
  } catch (const std::exception& e) {
    std::cerr << "Realtime connection cleanup failed: " << e.what() << std::endl;
  }
}

void WebsocketSession::run(beast::http::request<beast::http::string_body> upgrade) {
  // Clients send a heartbeat every 25 s, so a connection silent for 60 s (after a ping) is gone: its
  // presence leaves and the user's last-connection rule apply without waiting minutes.
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = std::chrono::seconds(60);
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "velmor-server"); }));
  ws_.read_message_max(ctx_.max_message);
  ws_.async_accept(upgrade, beast::bind_front_handler(&WebsocketSession::on_accept, shared_from_this()));
}

void WebsocketSession::on_accept(beast::error_code ec) {
  if (ec) return;
  attach();
  do_read();
}

void WebsocketSession::attach() {
  if (conn_id_ != 0) return;
  if (ctx_.budget) budget_id_ = ctx_.budget->join(std::weak_ptr<SendBudget::Member>(weak_from_this()));
  conn_id_ = ctx_.hub.attach(weak_from_this());
}

void WebsocketSession::handle_text(const std::string& text) {
  // One client's frame never ends the process: whatever escapes the handler is answered on the phoenix
  // topic and the connection goes on.
  try {
    handle(text);
  } catch (const std::exception& e) {
    std::cerr << "Realtime frame failed: " << e.what() << std::endl;
    queue_text(make_frame("phoenix", "phx_error", {{"reason", "internal error"}}, nullptr));
  } catch (...) {
    std::cerr << "Realtime frame failed" << std::endl;
  }
}

void WebsocketSession::do_read() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WebsocketSession::on_read, shared_from_this()));
}

void WebsocketSession::on_read(beast::error_code ec, std::size_t) {
  if (ec) {
    finish();
    return;
  }
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  if (ws_.got_text()) handle_text(text);
  if (!finished_) do_read();
}

void WebsocketSession::handle(const std::string& text) {
  json msg;
  if (util::parse_json(text, msg) == util::JsonStatus::TooDeep) {
    // Nothing of the frame can be trusted, not even its ref: tell the client on the phoenix topic.
    queue_text(make_frame("phoenix", "phx_error", {{"reason", "frame is nested too deeply"}}, nullptr));
    return;
  }
  auto topic_v = util::text_field(msg, "topic");
  auto event_v = util::text_field(msg, "event");
  if (!msg.is_object() || !topic_v || !event_v || topic_v->empty() || event_v->empty()) {
    // Not a push in the vsn 1.0.0 object form; there is no ref to answer.
    return;
  }
  const std::string topic = *topic_v;
  const std::string event = *event_v;
  json ref = msg.value("ref", json());
  json join_ref = msg.value("join_ref", json());
  auto reply = [&](bool ok, const json& response) {
    if (!ref.is_null()) queue_text(make_reply(topic, ref, join_ref, ok, response));
  };
  auto payload_v = util::object_field(msg, "payload");
  if (!payload_v) {
    reply(false, {{"reason", "payload must be an object"}});
    return;
  }
  const json& payload = *payload_v;

  if (topic == "phoenix") {
    if (event == "heartbeat") reply(true, json::object());
    else reply(false, {{"reason", "unknown event"}});
    return;
  }
  if (event == "phx_join") {
    handle_join(topic, payload, ref, join_ref);
    return;
  }
  if (event == "phx_leave") {
    // Also for a channel the server has already dropped, so the client can finish closing it.
    ctx_.hub.leave(conn_id_, topic);
    reply(true, json::object());
    return;
  }
  if (!ctx_.hub.is_joined(conn_id_, topic)) {
    reply(false, {{"reason", "unmatched topic"}});
    return;
  }
  if (event == "presence") {
    auto kind = util::text_field(payload, "event");
    if (kind && *kind == "track") {
      auto state = util::object_field(payload, "payload");
      if (!state) {
        reply(false, {{"reason", "presence payload must be an object"}});
        return;
      }
      if (state->dump(-1, ' ', false, json::error_handler_t::replace).size() > ctx_.max_presence_bytes) {
        reply(false, {{"reason", "presence payload is too large (at most " + std::to_string(ctx_.max_presence_bytes) +
                                     " bytes)"}});
        return;
      }
      ctx_.hub.track(conn_id_, topic, *state);
      reply(true, json::object());
    } else if (kind && *kind == "untrack") {
      ctx_.hub.untrack(conn_id_, topic);
      reply(true, json::object());
    } else {
      reply(false, {{"reason", "presence event must be track or untrack"}});
    }
  } else if (event == "broadcast") {
    auto name = util::text_field(payload, "event");
    if (!name || name->empty()) {
      reply(false, {{"reason", "broadcast needs an event name"}});
      return;
    }
    // Topics with a rule (a call's signalling) carry only what the rule lets through, as it rewrites it.
    json message = payload;
    std::string refusal = ctx_.visibility.check_broadcast(ctx_.hub.member_of(conn_id_, topic), topic.substr(9), message);
    if (!refusal.empty()) {
      reply(false, {{"reason", refusal}});
      return;
    }
    ctx_.hub.client_broadcast(conn_id_, topic, message);
    reply(true, json::object());
  } else if (event == "access_token") {
    auto token = util::text_field(payload, "access_token");
    if (!token) {
      reply(false, {{"reason", "access_token must be a string"}});
      return;
    }
    auto v = ctx_.tokens.verify_access(*token);
    if (auto* user = std::get_if<auth::AuthUser>(&v)) {
      ctx_.hub.update_token(conn_id_, topic, user->id, user->exp, user->session_id);
      reply(true, json::object());
    } else {
      // The channel may no longer carry this identity: drop it and tell the client, which rejoins with
      // whatever token it holds by then.
      auto jr = ctx_.hub.join_ref_of(conn_id_, topic).value_or(json());
      ctx_.hub.leave(conn_id_, topic);
      reply(false, {{"reason", auth::describe(std::get<auth::TokenError>(v))}});
      queue_text(make_frame(topic, "system",
                            {{"channel", channel_name(topic)},
                             {"extension", "system"},
                             {"message", auth::describe(std::get<auth::TokenError>(v))},
                             {"status", "error"}},
                            nullptr));
      queue_text(make_frame(topic, "phx_error", json::object(), jr, jr));
    }
  } else {
    reply(false, {{"reason", "unsupported event " + event}});
  }
}

void WebsocketSession::handle_join(const std::string& topic, const json& payload, const json& ref,
                                   const json& join_ref) {
  auto refuse = [&](const std::string& reason) {
    if (!ref.is_null()) queue_text(make_reply(topic, ref, join_ref, false, {{"reason", reason}}));
  };
  if (topic.rfind("realtime:", 0) != 0 || topic.size() <= 9) {
    refuse("topic must start with realtime:");
    return;
  }
  auto token = util::text_field(payload, "access_token");
  if (!token) {
    refuse("access_token must be a string");
    return;
  }
  auto v = ctx_.tokens.verify_access(*token);
  auto* user = std::get_if<auth::AuthUser>(&v);
  if (!user) {
    refuse(std::string("Unauthorized: ") + auth::describe(std::get<auth::TokenError>(v)) +
           " (a signed-in session is required)");
    return;
  }
  auto config = util::object_field(payload, "config");
  if (!config) {
    refuse("config must be an object");
    return;
  }
  auto bc = util::object_field(*config, "broadcast");
  auto pc = util::object_field(*config, "presence");
  if (!bc || !pc) {
    refuse("config.broadcast and config.presence must be objects");
    return;
  }
  auto self = util::bool_field(*bc, "self", false);
  auto key = util::text_field(*pc, "key");
  if (!self) {
    refuse("config.broadcast.self must be true or false");
    return;
  }
  if (!key) {
    refuse("config.presence.key must be a string");
    return;
  }
  ChannelJoin j;
  j.topic = topic;
  j.join_ref = join_ref.is_null() ? ref : join_ref;
  j.user_id = user->id;
  j.session_id = user->session_id;
  j.token_exp = user->exp;
  j.broadcast_self = *self;
  // Presence keys name users: a member may only appear under its own user id.
  std::string presence_key = key->empty() ? user->id : *key;
  if (presence_key != user->id) {
    refuse("Presence key must be the signed-in user's id");
    return;
  }
  j.presence_key = presence_key;
  auto changes = config->find("postgres_changes");
  j.postgres_changes = changes == config->end() || changes->is_null() ? json::array() : *changes;
  if (!ctx_.visibility.may_join(user->id, topic.substr(9))) {
    refuse("You may not join this channel");
    return;
  }
  auto outcome = ctx_.hub.join(conn_id_, std::move(j));
  if (!ref.is_null()) queue_text(make_reply(topic, ref, join_ref, outcome.ok, outcome.response));
  for (auto& f : outcome.follow_up) queue_text(std::move(f));
}

void WebsocketSession::deliver(FramePtr frame) {
  std::vector<FramePtr> one;
  one.push_back(std::move(frame));
  deliver_many(std::move(one));
}

void WebsocketSession::deliver_many(std::vector<FramePtr> frames) {
  {
    std::lock_guard lock(inbox_mutex_);
    if (inbox_.empty()) inbox_ = std::move(frames);
    else inbox_.insert(inbox_.end(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    if (inbox_posted_) return;
    inbox_posted_ = true;
  }
  net::post(ws_.get_executor(), [self = shared_from_this()] { self->drain_inbox(); });
}

void WebsocketSession::drain_inbox() {
  std::vector<FramePtr> frames;
  {
    std::lock_guard lock(inbox_mutex_);
    frames.swap(inbox_);
    inbox_posted_ = false;
  }
  for (auto& f : frames) {
    if (finished_) return;
    queue(std::move(f));
  }
}

namespace {
std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::int64_t WebsocketSession::write_age_ns() const {
  std::int64_t started = write_started_.load();
  return started == 0 ? 0 : steady_ns() - started;
}

// The queue is full when it holds the limit of frames or of bytes and the socket has taken nothing for a
// while: the peer is not reading. A long queue behind a socket that keeps taking frames only means this
// server was busy; it drains on its own. Far beyond a limit the connection goes whatever the reason, to
// bound memory.
bool WebsocketSession::overflowing(std::size_t more) const {
  std::size_t frames = queue_.size(), bytes = queued_bytes_.load() + more;
  if (frames < ctx_.queue_limit && bytes <= ctx_.queue_bytes_limit) return false;
  if (frames >= ctx_.queue_limit * 16 || bytes > ctx_.queue_bytes_limit * 4) return true;
  return stalled();
}

void WebsocketSession::charge(std::size_t bytes) {
  queued_bytes_ += bytes;
  if (ctx_.budget && budget_id_ != 0) ctx_.budget->charge(bytes);
}

void WebsocketSession::release(std::size_t bytes) {
  queued_bytes_ -= std::min(bytes, queued_bytes_.load());
  if (ctx_.budget && budget_id_ != 0) ctx_.budget->release(budget_id_, bytes);
}

void WebsocketSession::drop(const char* why) {
  // Too far behind: drop the connection rather than hold the publisher or grow without bound. Only its
  // socket is closed (a close frame would wait behind the queue the peer does not read); the client sees
  // the connection end and reconnects.
  // One write for the whole line: connections dropped at once on other threads do not mix their lines.
  std::cerr << ("Realtime connection dropped: " + std::to_string(queue_.size()) + " frames, " +
                std::to_string(queued_bytes_.load()) + " bytes queued (" + why + ")\n");
  // Closed at once (a reset), so that the unsent bytes in the system's buffers go too.
  beast::error_code ec;
  auto& socket = beast::get_lowest_layer(ws_).socket();
  socket.set_option(net::socket_base::linger(true, 0), ec);
  socket.close(ec);
  finish();
}

void WebsocketSession::drop_for_memory() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    if (!self->finished_) self->drop("over the bytes queued on all connections");
  });
}

void WebsocketSession::queue(FramePtr frame) {
  if (finished_) return;
  if (overflowing(frame->size())) return drop("the connection's queue is full");
  charge(frame->size());
  queue_.push_back(std::move(frame));
  if (!writing_) do_write();
}

void WebsocketSession::do_write() {
  writing_ = true;
  write_started_ = steady_ns();
  inflight_ = std::move(queue_.front());
  queue_.pop_front();
  ws_.text(true);
  static const std::string kNone;
  const std::string& body = inflight_->body ? *inflight_->body : kNone;
  std::array<net::const_buffer, 3> parts{net::buffer(inflight_->head), net::buffer(body), net::buffer(inflight_->tail)};
  ws_.async_write(parts, beast::bind_front_handler(&WebsocketSession::on_write, shared_from_this()));
}

void WebsocketSession::on_write(beast::error_code ec, std::size_t) {
  writing_ = false;
  write_started_ = 0;
  std::size_t written = inflight_ ? inflight_->size() : 0;
  inflight_.reset();
  if (finished_) return;  // its bytes were released with the queue
  release(written);
  if (ec) {
    finish();
    return;
  }
  if (!queue_.empty()) do_write();
}

void WebsocketSession::shut() {
  net::post(ws_.get_executor(), [self = shared_from_this()] {
    if (self->finished_) return;
    if (self->writing_) {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().close(ec);
      return;
    }
    self->ws_.async_close(websocket::close_code::going_away, [self](beast::error_code) {});
  });
}

}  // namespace velmor::realtime
