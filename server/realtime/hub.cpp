/*
 * Keeps the realtime connections, the channels each has joined per topic, their presence metas and
 * an index of change-feed bindings, all guarded by mutex_. Each public method gathers Outgoing
 * frames while holding the lock and hands them to send_all after releasing it, so peers are never
 * called under the lock. Visibility queries (blockers_of, blocked_by, audience) run before the
 * lock is taken. A connection is attached first, then joins, tracks and leaves topics, and is
 * detached at the end. Row changes arrive through publish_changes, which narrows channels via
 * feeds_ and confirms each with binding_matches.
 */
#include "realtime/hub.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace velmor::realtime {

std::string make_frame(const std::string& topic, const std::string& event, const json& payload, const json& ref,
                       const json& join_ref) {
  // When join_ref is null the key is left out rather than sent as null.
  json f = {{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
  if (!join_ref.is_null()) f["join_ref"] = join_ref;
  // The replace handler substitutes invalid UTF-8 in strings instead of letting dump throw.
  return f.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string make_reply(const std::string& topic, const json& ref, const json& join_ref, bool ok, const json& response) {
  return make_frame(topic, "phx_reply", {{"status", ok ? "ok" : "error"}, {"response", response}}, ref, join_ref);
}

namespace {
FramePtr shared(std::string s) { return frame_of(std::move(s)); }
// Key under which bindings with an empty table (every table) are indexed in feeds_.
// feed_candidates_locked looks up both the changed table and this key.
const std::string kEveryTable;
}  // namespace

// A whole frame kept in its first part, with no shared middle and an empty tail. publish_changes
// builds the three-part form to share one data text among many frames.
FramePtr frame_of(std::string text) { return std::make_shared<const Frame>(Frame{std::move(text), nullptr, {}}); }

std::string channel_name(const std::string& topic) {
  // rfind at position 0 is a prefix test: "realtime:room1" gives "room1", while a topic without
  // the 9-character prefix is returned as it is.
  return topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
}

Hub::Hub(Visibility& visibility) : visibility_(visibility) {}

// join rejects ids it does not know with "connection closed", so attach must come first. Ids only
// grow and are not reused by this Hub.
std::uint64_t Hub::attach(std::weak_ptr<Peer> peer) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_conn_++;
  conns_[id].peer = std::move(peer);
  return id;
}

void Hub::send_all(std::vector<Outgoing>& out) {
  // One hand-over per connection, its frames in their order.
  std::vector<std::pair<std::shared_ptr<Peer>, std::vector<FramePtr>>> batches;
  // Keyed by the raw pointer, which stays valid because batches holds the shared_ptr. Peers
  // already gone (expired weak_ptr) are skipped.
  std::unordered_map<Peer*, std::size_t> slot;
  for (auto& o : out) {
    auto p = o.peer.lock();
    if (!p) continue;
    auto [it, fresh] = slot.try_emplace(p.get(), batches.size());
    if (fresh) batches.emplace_back(p, std::vector<FramePtr>{});
    batches[it->second].second.push_back(std::move(o.frame));
  }
  out.clear();
  for (auto& [peer, frames] : batches) {
    // A single frame takes deliver, while several go in one deliver_many so their order is kept.
    if (frames.size() == 1) peer->deliver(std::move(frames.front()));
    else peer->deliver_many(std::move(frames));
  }
}

void Hub::index_channel_locked(Channel* ch) {
  for (const auto& b : ch->bindings) {
    FeedIndex& ix = feeds_[b.table];
    // Eq filters are indexed by column and value, so a change only has to look up its own values.
    // Neq filters and bindings without a filter go into 'any' and are checked one by one later.
    if (b.filter && b.filter->op == Filter::Op::Eq) ix.eq[b.filter->column][b.filter->value].insert(ch);
    else ix.any.insert(ch);
  }
}

void Hub::unindex_channel_locked(Channel* ch) {
  for (const auto& b : ch->bindings) {
    auto t = feeds_.find(b.table);
    if (t == feeds_.end()) continue;
    FeedIndex& ix = t->second;
    if (b.filter && b.filter->op == Filter::Op::Eq) {
      auto col = ix.eq.find(b.filter->column);
      if (col != ix.eq.end()) {
        auto val = col->second.find(b.filter->value);
        if (val != col->second.end()) {
          val->second.erase(ch);
          if (val->second.empty()) col->second.erase(val);
        }
        if (col->second.empty()) ix.eq.erase(col);
      }
    } else {
      ix.any.erase(ch);
    }
    // Empty value sets, columns and whole table entries are pruned, so feeds_ holds only tables
    // somebody listens to. The table is looked up again for each binding because this erase may
    // have removed it.
    if (ix.any.empty() && ix.eq.empty()) feeds_.erase(t);
  }
}

// Yields a superset that may hold a channel more than once (two bindings, or both keys); the
// caller sorts and deduplicates. For a row {"room":5} a binding room=eq.5 is found under value
// "5", because filter_text gives the same text filter_matches compares.
void Hub::feed_candidates_locked(const std::string& table, const json& row, std::vector<Channel*>& out) const {
  for (const std::string* key : {&table, &kEveryTable}) {
    auto t = feeds_.find(*key);
    if (t == feeds_.end()) continue;
    out.insert(out.end(), t->second.any.begin(), t->second.any.end());
    // A non-object row still collects the 'any' channels, but has no columns to look up.
    if (!row.is_object()) continue;
    for (const auto& [column, by_value] : t->second.eq) {
      auto v = row.find(column);
      if (v == row.end()) continue;
      auto text = filter_text(*v);
      if (!text) continue;
      auto hit = by_value.find(*text);
      if (hit != by_value.end()) out.insert(out.end(), hit->second.begin(), hit->second.end());
    }
  }
}

json Hub::presence_state_locked(const std::string& topic, const std::set<std::string>& hide) const {
  json state = json::object();
  auto it = topics_.find(topic);
  if (it == topics_.end()) return state;
  for (const auto& [conn, ch] : it->second) {
    // Channels sharing a presence key, such as one user on two connections, fold into one entry
    // with several metas. Entries whose key is in hide are left out.
    if (!ch->meta || hide.count(ch->join.presence_key)) continue;
    auto& entry = state[ch->join.presence_key];
    if (!entry.is_object()) entry = {{"metas", json::array()}};
    entry["metas"].push_back(*ch->meta);
  }
  return state;
}

void Hub::presence_diff_locked(const std::string& topic, const json& joins, const json& leaves,
                               std::vector<Outgoing>& out, const std::set<std::string>* skip) {
  auto it = topics_.find(topic);
  if (it == topics_.end()) return;
  auto frame = shared(make_frame(topic, "presence_diff", {{"joins", joins}, {"leaves", leaves}}, nullptr));
  for (const auto& [conn, ch] : it->second)
    if (!skip || !skip->count(ch->join.user_id)) out.push_back({ch->peer, frame});
}

void Hub::remove_channel_locked(const ChannelPtr& ch, std::vector<Outgoing>& out) {
  // Unindexed first, so no further change can pick this channel. It leaves the topic before the
  // leave diff is built, so the diff goes only to the remaining members. The caller erases it from
  // conn.channels.
  unindex_channel_locked(ch.get());
  auto t = topics_.find(ch->join.topic);
  if (t != topics_.end()) {
    t->second.erase(ch->conn);
    if (ch->meta) {
      json leaves = {{ch->join.presence_key, {{"metas", json::array({*ch->meta})}}}};
      presence_diff_locked(ch->join.topic, json::object(), leaves, out);
    }
    if (t->second.empty()) topics_.erase(t);
  }
}

void Hub::detach(std::uint64_t conn) {
  std::vector<Outgoing> out;
  std::string went_offline;
  {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    for (auto& [topic, ch] : it->second.channels) remove_channel_locked(ch, out);
    // user_connections_ counts connections, not channels, and only those that have joined. A count
    // falling to zero marks the user offline, and the handler runs after the lock is released and
    // the frames are sent.
    if (!it->second.user_id.empty()) {
      auto u = user_connections_.find(it->second.user_id);
      if (u != user_connections_.end() && --u->second <= 0) {
        went_offline = it->second.user_id;
        user_connections_.erase(u);
      }
    }
    conns_.erase(it);
  }
  send_all(out);
  if (!went_offline.empty() && on_last_connection_) on_last_connection_(went_offline);
}

JoinOutcome Hub::join(std::uint64_t conn_id, ChannelJoin join) {
  JoinOutcome result;
  std::vector<Binding> bindings;
  json echoed = json::array();
  if (!join.postgres_changes.is_array()) {
    result.response = {{"reason", "postgres_changes must be an array"}};
    return result;
  }
  // Every entry is parsed before the lock. A bad one fails the whole join and leaves any existing
  // channel on this topic untouched.
  for (const auto& spec : join.postgres_changes) {
    std::string error;
    auto b = parse_binding(spec, error);
    if (!b) {
      result.response = {{"reason", error}};
      return result;
    }
    bindings.push_back(std::move(*b));
  }
  // Members who blocked the one joining are left out of its presence state (read before the lock).
  std::set<std::string> hidden = visibility_.blockers_of(join.user_id);
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    auto cit = conns_.find(conn_id);
    if (cit == conns_.end()) {
      result.response = {{"reason", "connection closed"}};
      return result;
    }
    Conn& conn = cit->second;
    // The limit counts distinct topics. Re-joining a topic already held is allowed even at the
    // limit, since it replaces a channel.
    if (conn.channels.size() >= kMaxChannelsPerConnection && !conn.channels.count(join.topic)) {
      result.response = {{"reason", "Too many channels on one connection"}};
      return result;
    }
    // The per-user cap is only checked on a connection's first join, because later joins do not
    // add to the count. A cap of 0 turns it off.
    if (conn.user_id.empty() && max_connections_per_user_ > 0) {
      auto n = user_connections_.find(join.user_id);
      if (n != user_connections_.end() && static_cast<std::size_t>(n->second) >= max_connections_per_user_) {
        result.response = {{"reason", "Too many realtime connections of this user"}};
        return result;
      }
    }
    // A second join of the same topic replaces the first.
    if (auto old = conn.channels.find(join.topic); old != conn.channels.end()) {
      remove_channel_locked(old->second, out);
      conn.channels.erase(old);
    }
    auto ch = std::make_shared<Channel>();
    ch->conn = conn_id;
    ch->peer = conn.peer;
    // Binding ids are unique across the Hub. Index i lines up with postgres_changes because every
    // entry was parsed in order, so the echo is the client's own entry plus the id that later
    // postgres_changes frames list.
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      bindings[i].id = next_binding_id_++;
      json e = join.postgres_changes[i];
      e["id"] = bindings[i].id;
      echoed.push_back(std::move(e));
    }
    ch->bindings = std::move(bindings);
    ch->join = std::move(join);
    conn.channels[ch->join.topic] = ch;
    topics_[ch->join.topic][conn_id] = ch;
    index_channel_locked(ch.get());
    // The first join fixes the connection's user. Later joins or update_token calls with another
    // user change the channel's join but not this count.
    if (conn.user_id.empty()) {
      conn.user_id = ch->join.user_id;
      ++user_connections_[conn.user_id];
    }
    result.ok = true;
    result.response = {{"postgres_changes", echoed}};
    // Follow-up frames are for the caller to send after the reply. The presence state leaves out
    // members who blocked the joining user.
    result.follow_up.push_back(
        make_frame(ch->join.topic, "presence_state", presence_state_locked(ch->join.topic, hidden), nullptr));
    if (!ch->bindings.empty()) {
      result.follow_up.push_back(make_frame(ch->join.topic, "system",
                                            {{"channel", channel_name(ch->join.topic)},
                                             {"extension", "postgres_changes"},
                                             {"message", "Subscribed to PostgreSQL"},
                                             {"status", "ok"}},
                                            nullptr));
    }
  }
  send_all(out);
  return result;
}

bool Hub::is_joined(std::uint64_t conn, const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto it = conns_.find(conn);
  return it != conns_.end() && it->second.channels.count(topic) > 0;
}

std::optional<json> Hub::join_ref_of(std::uint64_t conn, const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto it = conns_.find(conn);
  if (it == conns_.end()) return std::nullopt;
  auto ch = it->second.channels.find(topic);
  if (ch == it->second.channels.end()) return std::nullopt;
  return ch->second->join.join_ref;
}

std::string Hub::member_of(std::uint64_t conn, const std::string& topic) const {
  std::lock_guard lock(mutex_);
  auto it = conns_.find(conn);
  if (it == conns_.end()) return {};
  auto ch = it->second.channels.find(topic);
  // An expired token counts as not a member, so callers get the same empty answer as for an
  // unknown channel.
  if (ch == it->second.channels.end() || ch->second->join.token_exp <= util::now_unix()) return {};
  return ch->second->join.user_id;
}

void Hub::leave(std::uint64_t conn, const std::string& topic) {
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    auto ch = it->second.channels.find(topic);
    if (ch == it->second.channels.end()) return;
    remove_channel_locked(ch->second, out);
    it->second.channels.erase(ch);
  }
  send_all(out);
}

void Hub::track(std::uint64_t conn, const std::string& topic, const json& state) {
  std::string user;
  {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(conn);
    // The lock is taken twice: first to learn the user for blocked_by, which runs unlocked, then
    // again, re-finding the channel in case it left meanwhile.
    if (it == conns_.end()) return;
    auto cit = it->second.channels.find(topic);
    if (cit == it->second.channels.end()) return;
    user = cit->second->join.user_id;
  }
  // The contacts the user blocked do not see it arrive (read before the lock).
  std::set<std::string> skip = visibility_.blocked_by(user);
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    auto cit = it->second.channels.find(topic);
    if (cit == it->second.channels.end()) return;
    auto& ch = cit->second;
    json meta = state.is_object() ? state : json::object();
    // A client-sent phx_ref_prev is dropped. Each track gets a fresh "F"-prefixed ref, and a
    // re-track links to the old ref and sends the old meta as a leave together with the new one as
    // a join.
    meta.erase("phx_ref_prev");
    meta["phx_ref"] = "F" + std::to_string(next_phx_ref_++);
    json leaves = json::object();
    if (ch->meta) {
      meta["phx_ref_prev"] = (*ch->meta)["phx_ref"];
      leaves[ch->join.presence_key] = {{"metas", json::array({*ch->meta})}};
    }
    ch->meta = meta;
    json joins = {{ch->join.presence_key, {{"metas", json::array({meta})}}}};
    presence_diff_locked(topic, joins, leaves, out, &skip);
  }
  send_all(out);
}

void Hub::untrack(std::uint64_t conn, const std::string& topic) {
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    auto cit = it->second.channels.find(topic);
    // Untracking a channel that never tracked sends nothing.
    if (cit == it->second.channels.end() || !cit->second->meta) return;
    auto& ch = cit->second;
    json leaves = {{ch->join.presence_key, {{"metas", json::array({*ch->meta})}}}};
    ch->meta.reset();
    presence_diff_locked(topic, json::object(), leaves, out);
  }
  send_all(out);
}

void Hub::client_broadcast(std::uint64_t conn, const std::string& topic, const json& message) {
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    auto t = topics_.find(topic);
    if (t == topics_.end()) return;
    auto sender = t->second.find(conn);
    bool self = sender != t->second.end() && sender->second->join.broadcast_self;
    auto frame = shared(make_frame(topic, "broadcast", message, nullptr));
    std::int64_t now = util::now_unix();
    for (const auto& [id, ch] : t->second) {
      // The sender hears its own broadcast only if it joined with broadcast_self. Members whose
      // token has expired are skipped.
      if (id == conn && !self) continue;
      if (ch->join.token_exp <= now) continue;
      out.push_back({ch->peer, frame});
    }
  }
  send_all(out);
}

void Hub::update_token(std::uint64_t conn, const std::string& topic, const std::string& user_id, std::int64_t exp,
                       const std::string& session_id) {
  std::lock_guard lock(mutex_);
  auto it = conns_.find(conn);
  if (it == conns_.end()) return;
  auto ch = it->second.channels.find(topic);
  if (ch == it->second.channels.end()) return;
  ch->second->join.user_id = user_id;
  ch->second->join.token_exp = exp;
  // An empty session_id keeps the old one, so close_session can still find the channel.
  if (!session_id.empty()) ch->second->join.session_id = session_id;
}

void Hub::set_max_connections_per_user(std::size_t n) {
  std::lock_guard lock(mutex_);
  max_connections_per_user_ = n;
}

void Hub::close_channels(const std::function<bool(const ChannelJoin&)>& which) {
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, conn] : conns_) {
      for (auto it = conn.channels.begin(); it != conn.channels.end();) {
        const ChannelJoin& j = it->second->join;
        if (!which(j)) {
          ++it;
          continue;
        }
        // Each closed channel gets a "Session has ended" system frame, then phx_close carrying its
        // join_ref as both ref and join_ref. Then it is removed, so the other members get its
        // leave.
        out.push_back({conn.peer, shared(make_frame(j.topic, "system",
                                                    {{"channel", channel_name(j.topic)},
                                                     {"extension", "system"},
                                                     {"message", "Session has ended"},
                                                     {"status", "error"}},
                                                    nullptr))});
        out.push_back({conn.peer, shared(make_frame(j.topic, "phx_close", json::object(), j.join_ref, j.join_ref))});
        remove_channel_locked(it->second, out);
        it = conn.channels.erase(it);
      }
    }
  }
  send_all(out);
}

void Hub::close_session(const std::string& session_id) {
  // An empty id would match every channel joined without a session, so it is ignored.
  if (session_id.empty()) return;
  close_channels([&](const ChannelJoin& j) { return j.session_id == session_id; });
}

void Hub::publish_change(const std::string& table, const std::string& type, const json& record,
                         const json& old_record) {
  publish_changes({RowChange{table, type, record, old_record, {}}});
}

void Hub::publish_changes(const std::vector<RowChange>& changes) {
  // One delivered form of a change: its rows and the frame's data text.
  struct Form {
    json new_row;
    json old_row;
    std::shared_ptr<const std::string> data_text;  // shared by the frames of every channel
    bool visible = true;  // false: nothing the viewer may see changed, so nothing is sent
  };
  struct Prepared {
    const RowChange* change;
    Audience audience;
    Form plain;
    Form masked;  // for the users in audience.presence_hidden
  };
  // The data object is serialized once per form and shared by every channel's frame.
  auto form_of = [](const RowChange& c, json new_row, json old_row) {
    json data = {{"schema", "public"},         {"table", c.table},         {"commit_timestamp", util::now_iso()},
                 {"type", c.type},             {"columns", json::array()}, {"record", new_row},
                 {"old_record", old_row},      {"errors", nullptr}};
    return Form{std::move(new_row), std::move(old_row),
                std::make_shared<const std::string>(data.dump(-1, ' ', false, json::error_handler_t::replace))};
  };
  std::vector<Prepared> ready;
  ready.reserve(changes.size());
  for (const auto& c : changes) {
    Audience audience;
    // A change with only_user bypasses the visibility rules and goes to that user alone. Changes
    // nobody may see are dropped before the lock.
    if (c.only_user.empty())
      audience = visibility_.audience(c.table, c.record, c.old_record);
    else
      audience.users.insert(c.only_user);
    if (!audience.everyone && audience.users.empty()) continue;
    // The audience is decided on the whole row; the delivery carries the columns the clients read.
    json new_row = c.type == "DELETE" ? json::object()
                                      : (c.record.is_null() ? json::object() : Visibility::delivered(c.table, c.record));
    // A DELETE delivers an empty new record, an INSERT a null old record, and a null row in the
    // change an empty object.
    json old_row = c.type == "INSERT" ? json()
                                      : (c.old_record.is_null() ? json::object()
                                                                : Visibility::delivered(c.table, c.old_record));
    Prepared p{&c, std::move(audience), {}, {}};
    if (!p.audience.presence_hidden.empty()) {
      // Users in presence_hidden get a masked form. A DELETE's new row is already empty, and an
      // INSERT's old row is null, so neither is masked.
      json mn = c.type == "DELETE" ? new_row : Visibility::masked(new_row);
      json mo = c.type == "INSERT" ? old_row : Visibility::masked(old_row);
      p.masked = form_of(c, mn, mo);
      // A change of status alone (with its time stamps) tells a blocked contact nothing: it is not sent.
      if (c.type == "UPDATE") {
        json a = mn, b = mo;
        for (const char* k : {"last_seen", "updated_at"}) a.erase(k), b.erase(k);
        // If the masked rows differ only in last_seen and updated_at, hidden viewers are sent
        // nothing for this UPDATE.
        p.masked.visible = a != b;
      }
    }
    p.plain = form_of(c, std::move(new_row), std::move(old_row));
    ready.push_back(std::move(p));
  }
  if (ready.empty()) return;
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    std::int64_t now = util::now_unix();
    std::vector<Channel*> candidates;
    for (const auto& p : ready) {
      const RowChange& c = *p.change;
      candidates.clear();
      // Candidates come from the row that filters test (old for DELETE). The masked row is
      // searched too, since an eq value can differ after masking.
      feed_candidates_locked(c.table, c.type == "DELETE" ? p.plain.old_row : p.plain.new_row, candidates);
      if (!p.audience.presence_hidden.empty())
        feed_candidates_locked(c.table, c.type == "DELETE" ? p.masked.old_row : p.masked.new_row, candidates);
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      for (Channel* ch : candidates) {
        // Expired tokens and users outside the audience are skipped. Hidden viewers are then
        // checked against the masked rows, which decide both visibility and the binding match.
        if (ch->join.token_exp <= now || !p.audience.allows(ch->join.user_id)) continue;
        const Form& f = p.audience.presence_hidden.count(ch->join.user_id) ? p.masked : p.plain;
        if (!f.visible) continue;
        std::string ids;
        for (const auto& b : ch->bindings) {
          if (!binding_matches(b, c.table, c.type, f.new_row, f.old_row)) continue;
          if (!ids.empty()) ids.push_back(',');
          // Ids of every matching binding of the channel, in binding order: bindings 3 and 7 both
          // matching give "ids":[3,7] in one frame.
          ids += std::to_string(b.id);
        }
        if (ids.empty()) continue;
        std::string head = "{\"topic\":" + json(ch->join.topic).dump() +
                           ",\"event\":\"postgres_changes\",\"payload\":{\"ids\":[" + ids + "],\"data\":";
        // The head escapes the topic through json, the shared data text sits in the middle, and
        // the tail closes payload and frame, so the data is not copied per channel.
        out.push_back({ch->peer, std::make_shared<const Frame>(Frame{std::move(head), f.data_text, "},\"ref\":null}"})});
      }
    }
  }
  send_all(out);
}

void Hub::broadcast(const std::string& topic_in, const std::string& event, const json& payload) {
  // "room" and "realtime:room" both resolve to "realtime:room". Unlike client_broadcast there is
  // no sender, so every member with an unexpired token gets it.
  std::string topic = "realtime:" + channel_name(topic_in);
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    auto t = topics_.find(topic);
    if (t == topics_.end()) return;
    auto frame = shared(make_frame(topic, "broadcast", {{"type", "broadcast"}, {"event", event}, {"payload", payload}},
                                   nullptr));
    std::int64_t now = util::now_unix();
    for (const auto& [conn, ch] : t->second)
      if (ch->join.token_exp > now) out.push_back({ch->peer, frame});
  }
  send_all(out);
}

void Hub::presence_visibility_changed(const std::string& user, const std::string& viewer, bool hidden) {
  // Sends only to the viewer's channels the metas of the user on the same topics: a leave when
  // hidden, a join when shown again. Only metas whose presence key is the user's id count.
  if (user.empty() || viewer.empty() || user == viewer) return;
  std::vector<Outgoing> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, conn] : conns_) {
      for (const auto& [topic, seen] : conn.channels) {
        if (seen->join.user_id != viewer) continue;
        auto t = topics_.find(topic);
        if (t == topics_.end()) continue;
        json metas = json::array();
        for (const auto& [other, ch] : t->second)
          if (ch->meta && ch->join.user_id == user && ch->join.presence_key == user) metas.push_back(*ch->meta);
        if (metas.empty()) continue;
        json entry = {{user, {{"metas", metas}}}};
        json joins = hidden ? json::object() : entry, leaves = hidden ? entry : json::object();
        out.push_back({seen->peer, shared(make_frame(topic, "presence_diff", {{"joins", joins}, {"leaves", leaves}},
                                                     nullptr))});
      }
    }
  }
  send_all(out);
}

bool Hub::has_connection(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  // True while the user has at least one connection that has joined a channel.
  return user_connections_.count(user_id) > 0;
}

void Hub::set_last_connection_handler(std::function<void(const std::string&)> fn) {
  std::lock_guard lock(mutex_);
  // Called from detach after the lock is released, with the id of the user whose last counted
  // connection closed.
  on_last_connection_ = std::move(fn);
}

void Hub::shutdown() {
  std::vector<std::shared_ptr<Peer>> peers;
  {
    std::lock_guard lock(mutex_);
    // Peers are gathered under the lock and shut after it, so shut can call back into the Hub
    // without deadlock. No connection is removed here.
    for (auto& [id, c] : conns_)
      if (auto p = c.peer.lock()) peers.push_back(p);
  }
  for (auto& p : peers) p->shut();
}

}  // namespace velmor::realtime
