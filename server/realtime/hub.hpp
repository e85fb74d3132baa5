// Shared state of the realtime service: the joined channels of every connection, presence, broadcast fan-out
// and change-feed delivery. One mutex guards the maps; it is never held while a message is written: messages
// are handed to each connection's strand, where a bounded queue feeds the socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "realtime/filter.hpp"
#include "realtime/visibility.hpp"

namespace velmor::realtime {

using json = nlohmann::json;

// One outgoing text frame: `head`, then `body`, then `tail`. A change's row is one body shared by the frames
// of every channel that receives it (each has its own head and tail: topic, binding ids), so a large row is
// held once however many connections receive it.
struct Frame {
  std::string head;
  std::shared_ptr<const std::string> body;  // may be null
  std::string tail;
  std::size_t size() const { return head.size() + (body ? body->size() : 0) + tail.size(); }
  std::string text() const { return head + (body ? *body : std::string()) + tail; }
};
using FramePtr = std::shared_ptr<const Frame>;
FramePtr frame_of(std::string text);

// What the hub needs of a connection. WebsocketSession implements it; tests use a recording fake.
class Peer {
 public:
  virtual ~Peer() = default;
  // Queues one text frame; must not block. Called from any thread.
  virtual void deliver(FramePtr frame) = 0;
  // Queues several frames in this order, as one hand-over where the connection can take them so.
  virtual void deliver_many(std::vector<FramePtr> frames) {
    for (auto& f : frames) deliver(std::move(f));
  }
  // Ends the connection (shutdown). Called from any thread.
  virtual void shut() = 0;
};

// A channel as joined by one connection.
struct ChannelJoin {
  std::string topic;  // full topic as the client names it, e.g. "realtime:presence:online"
  json join_ref;      // the ref of the phx_join (text or null)
  std::string user_id;
  std::string session_id;  // the sign-in session of the token that joined (or last renewed) the channel
  std::int64_t token_exp = 0;
  bool broadcast_self = false;
  std::string presence_key;
  json postgres_changes = json::array();  // the requested bindings, as sent
};

// One row change for the change feeds (see Hub::publish_change).
struct RowChange {
  std::string table;
  std::string type;  // "INSERT", "UPDATE" or "DELETE"
  json record;       // the row after (null for DELETE)
  json old_record;   // the whole row before (null for INSERT)
  // When set, the change goes to this user's bindings only, as given (e.g. a users row that turns
  // "offline" for the contact just blocked); else to the row's audience.
  std::string only_user;
};

struct JoinOutcome {
  bool ok = false;
  json response;                      // the phx_reply response object
  std::vector<std::string> follow_up;  // frames after the reply (presence_state, system)
};

// Builds one frame in the vsn 1.0.0 object form.
std::string make_frame(const std::string& topic, const std::string& event, const json& payload, const json& ref,
                       const json& join_ref = json());
std::string make_reply(const std::string& topic, const json& ref, const json& join_ref, bool ok, const json& response);
// The topic without the "realtime:" prefix, as system messages name the channel.
std::string channel_name(const std::string& topic);

class Hub {
 public:
  static constexpr std::size_t kMaxChannelsPerConnection = 100;

  explicit Hub(Visibility& visibility);
  Hub(const Hub&) = delete;

  std::uint64_t attach(std::weak_ptr<Peer> peer);
  // Forgets the connection: leaves its channels (presence leaves go out) and, when it was the user's last
  // connection, calls the last-connection handler.
  void detach(std::uint64_t conn);

  JoinOutcome join(std::uint64_t conn, ChannelJoin join);
  bool is_joined(std::uint64_t conn, const std::string& topic) const;
  std::optional<json> join_ref_of(std::uint64_t conn, const std::string& topic) const;
  // The user whose token holds the connection's channel, or empty when the channel is not joined or that
  // token has expired.
  std::string member_of(std::uint64_t conn, const std::string& topic) const;
  void leave(std::uint64_t conn, const std::string& topic);
  void track(std::uint64_t conn, const std::string& topic, const json& state);
  void untrack(std::uint64_t conn, const std::string& topic);
  // A broadcast pushed by a client: `message` is its {type, event, payload} object.
  void client_broadcast(std::uint64_t conn, const std::string& topic, const json& message);
  void update_token(std::uint64_t conn, const std::string& topic, const std::string& user_id, std::int64_t exp,
                    const std::string& session_id = {});
  // A session was signed out or revoked: every channel joined under it is closed at once (a system message,
  // then phx_close), so it receives nothing more.
  void close_session(const std::string& session_id);
  // Connections of one user that may join channels at the same time (0: no limit).
  void set_max_connections_per_user(std::size_t n);

  // --- In-process interface for the resource handlers ---
  // A row change of `table` ("INSERT", "UPDATE" or "DELETE"). `record` is the row after (null for DELETE),
  // `old_record` the whole row before (null for INSERT). Delivered to every matching binding whose user may
  // see the row. Never blocks on a subscriber.
  void publish_change(const std::string& table, const std::string& type, const json& record,
                      const json& old_record = json());
  // Several changes of one commit, in order: each connection gets its frames of the whole batch at once.
  void publish_changes(const std::vector<RowChange>& changes);
  // A broadcast `event` with `payload` to every member of `topic` (with or without the "realtime:" prefix).
  void broadcast(const std::string& topic, const std::string& event, const json& payload);
  // `user` blocked (hidden) or unblocked `viewer`: on every presence channel the two share, the viewer gets
  // a presence leave (or join) of the user's tracked state, as if the user went away (or came back).
  void presence_visibility_changed(const std::string& user, const std::string& viewer, bool hidden);

  void set_last_connection_handler(std::function<void(const std::string& user_id)> fn);
  // Whether the user has a realtime connection with a joined channel (a program of the user is running).
  bool has_connection(const std::string& user_id) const;
  void shutdown();

 private:
  struct Channel {
    ChannelJoin join;
    std::uint64_t conn = 0;
    std::weak_ptr<Peer> peer;
    std::vector<Binding> bindings;
    std::optional<json> meta;  // tracked presence meta with phx_ref
  };
  using ChannelPtr = std::shared_ptr<Channel>;
  struct Conn {
    std::weak_ptr<Peer> peer;
    std::map<std::string, ChannelPtr> channels;
    std::string user_id;  // the user whose token joined first
  };
  struct Outgoing {
    std::weak_ptr<Peer> peer;
    FramePtr frame;
  };

  // Change-feed bindings by table ("" = every table), so that a change looks only at the channels that
  // can receive it: those without an eq filter, and those whose eq filter names the changed row's value.
  struct FeedIndex {
    std::unordered_set<Channel*> any;
    std::unordered_map<std::string, std::unordered_map<std::string, std::unordered_set<Channel*>>> eq;  // column -> value
  };
  void index_channel_locked(Channel* ch);
  void unindex_channel_locked(Channel* ch);
  void feed_candidates_locked(const std::string& table, const json& row, std::vector<Channel*>& out) const;

  void remove_channel_locked(const ChannelPtr& ch, std::vector<Outgoing>& out);
  // `skip`: members who do not get the diff (those the tracking user blocked).
  void presence_diff_locked(const std::string& topic, const json& joins, const json& leaves,
                            std::vector<Outgoing>& out, const std::set<std::string>* skip = nullptr);
  // Without the members whose presence key is in `hide` (the users who blocked the one joining).
  json presence_state_locked(const std::string& topic, const std::set<std::string>& hide = {}) const;
  static void send_all(std::vector<Outgoing>& out);

  Visibility& visibility_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Conn> conns_;
  std::unordered_map<std::string, std::map<std::uint64_t, ChannelPtr>> topics_;
  std::unordered_map<std::string, int> user_connections_;
  std::unordered_map<std::string, FeedIndex> feeds_;
  std::uint64_t next_conn_ = 1;
  std::int64_t next_binding_id_ = 1000;
  std::uint64_t next_phx_ref_ = 1;
  std::function<void(const std::string&)> on_last_connection_;
  std::size_t max_connections_per_user_ = 0;

  void close_channels(const std::function<bool(const ChannelJoin&)>& which);
};

}  // namespace velmor::realtime
