/*
 * Exercises the realtime Hub over a seeded database: fake peers attach, join channels with
 * postgres_changes bindings or presence topics, and each test checks which frames every peer ends
 * up holding after publishes, tracks, broadcasts, leaves and detaches. SetUp seeds alice and bob,
 * conversation c1 with both and c2 with alice alone, and mutual accepted contacts, then builds
 * Visibility over the database and the Hub over that Visibility. Who may see a row or a presence
 * is therefore read from database state, so a test that rewrites contacts also tells the hub
 * through presence_visibility_changed. Peers parse each handed-over frame into JSON, and tests
 * filter the frames by their event field.
 */
#include <mutex>

#include "fixture.hpp"
#include "realtime/hub.hpp"

using namespace velmor;
using nlohmann::json;

namespace {
// Records everything the hub hands over, under its own mutex, because the hub may deliver from
// other threads.
struct FakePeer : realtime::Peer {
  std::mutex m;
  std::vector<json> frames;
  // Counts calls, not frames: one deliver_many carrying five frames adds 1, which is what the
  // batch test measures.
  int handovers = 0;  // deliver / deliver_many calls
  void deliver(realtime::FramePtr f) override {
    std::lock_guard l(m);
    ++handovers;
    frames.push_back(json::parse(f->text()));
  }
  void deliver_many(std::vector<realtime::FramePtr> fs) override {
    std::lock_guard l(m);
    ++handovers;
    for (auto& f : fs) frames.push_back(json::parse(f->text()));
  }
  void shut() override {}
  // Returns copies and keeps every frame, so a later take of the same event sees the earlier
  // frames again; several tests count on that cumulative total.
  std::vector<json> take(const std::string& event) {
    std::lock_guard l(m);
    std::vector<json> out;
    for (auto& f : frames)
      if (f["event"] == event) out.push_back(f);
    return out;
  }
  // The frames of `event` since the last drain (they are forgotten).
  std::vector<json> drain(const std::string& event) {
    std::lock_guard l(m);
    std::vector<json> out, kept;
    // Splits frames into the matching ones, which are returned, and the rest, which stay in their
    // order for later calls.
    for (auto& f : frames) (f["event"] == event ? out : kept).push_back(f);
    frames = std::move(kept);
    return out;
  }
};

// The presence key is the user id, so presence payloads are keyed by "alice" or "bob"; the token
// expires an hour from now, and an empty changes array means the join has no bindings.
realtime::ChannelJoin join_of(const std::string& topic, const std::string& user, json changes = json::array(),
                              bool self = false) {
  realtime::ChannelJoin j;
  j.topic = topic;
  j.join_ref = "1";
  j.user_id = user;
  j.presence_key = user;
  j.token_exp = util::now_unix() + 3600;
  j.broadcast_self = self;
  j.postgres_changes = std::move(changes);
  return j;
}
}  // namespace

class HubTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // user and conversation come from the DbTest fixture and insert the rows that Visibility later
    // consults.
    for (auto id : {"alice", "bob"}) user(id);
    conversation("c1", {"alice", "bob"});
    conversation("c2", {"alice"});
    // Alice and bob are contacts, so each sees the other's users row.
    database->write([](db::Connection& c) {
      c.execute("INSERT INTO contacts (id, user_id, contact_user_id, status, created_at, updated_at) VALUES "
                "('k-ab', 'alice', 'bob', 'accepted', 't', 't'), ('k-ba', 'bob', 'alice', 'accepted', 't', 't')");
    });
    // Members are destroyed in reverse declaration order, so the hub, which is built on this
    // Visibility, goes before it.
    visibility = std::make_unique<realtime::Visibility>(*database);
    hub = std::make_unique<realtime::Hub>(*visibility);
  }
  // The id returned by attach is the handle every later join, track, leave and detach call takes.
  std::pair<std::shared_ptr<FakePeer>, std::uint64_t> connect() {
    auto p = std::make_shared<FakePeer>();
    return {p, hub->attach(p)};
  }
  std::unique_ptr<realtime::Visibility> visibility;
  std::unique_ptr<realtime::Hub> hub;
};

TEST_F(HubTest, JoinEchoesBindingsWithIdsAndSendsPresenceState) {
  auto [p, id] = connect();
  json changes = json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "messages"}, {"filter", "conversation_id=eq.c1"}}});
  // The reply echoes each binding with an integer id added and carries the presence_state frame as
  // text in follow_up.
  auto out = hub->join(id, join_of("realtime:feed", "alice", changes));
  ASSERT_TRUE(out.ok);
  auto echoed = out.response["postgres_changes"];
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_TRUE(echoed[0]["id"].is_number_integer());
  // Removing the id and comparing with the request checks that the echo adds nothing else.
  json without_id = echoed[0];
  without_id.erase("id");
  EXPECT_EQ(without_id, changes[0]);
  ASSERT_FALSE(out.follow_up.empty());
  EXPECT_EQ(json::parse(out.follow_up[0])["event"], "presence_state");

  // A binding on an unknown table fails the whole join with a string reason.
  auto bad = hub->join(id, join_of("realtime:bad", "alice", json::array({{{"event", "INSERT"}, {"table", "nope"}}})));
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.response["reason"].is_string());
}

TEST_F(HubTest, ChangesReachOnlyMatchingBindingsOfUsersWhoMaySeeTheRow) {
  auto [a, aid] = connect();
  auto [b, bid] = connect();
  json feed = json::array({{{"event", "*"}, {"schema", "public"}, {"table", "messages"}}});
  hub->join(aid, join_of("realtime:m", "alice", feed));
  hub->join(bid, join_of("realtime:m", "bob", feed));
  json in_c2 = {{"id", "m2"}, {"conversation_id", "c2"}, {"sender_id", "alice"}};
  // Bob is not a member of c2, so his matching binding still receives nothing.
  hub->publish_change("messages", "INSERT", in_c2);
  EXPECT_EQ(a->take("postgres_changes").size(), 1u);
  EXPECT_TRUE(b->take("postgres_changes").empty());  // bob is not in c2

  json in_c1 = {{"id", "m1"}, {"conversation_id", "c1"}, {"sender_id", "alice"}, {"read_at", nullptr}};
  json read = in_c1;
  read["read_at"] = "now";
  // An UPDATE passes the new record and then the old one; the frame carries both, tagged with the
  // subscriber's topic and a null ref.
  hub->publish_change("messages", "UPDATE", read, in_c1);
  auto got = b->take("postgres_changes");
  ASSERT_EQ(got.size(), 1u);
  auto& data = got[0]["payload"]["data"];
  EXPECT_EQ(data["type"], "UPDATE");
  EXPECT_EQ(data["record"]["read_at"], "now");
  EXPECT_TRUE(data["old_record"]["read_at"].is_null());
  EXPECT_EQ(data["schema"], "public");
  EXPECT_EQ(got[0]["topic"], "realtime:m");
  EXPECT_TRUE(got[0]["ref"].is_null());
}

TEST_F(HubTest, PresenceDiffsAndLastConnectionHandler) {
  std::vector<std::string> offline;
  // The handler fires only when a user's last connection goes, not on each detach.
  hub->set_last_connection_handler([&](const std::string& u) { offline.push_back(u); });
  auto [a, aid] = connect();
  auto [a2, a2id] = connect();
  auto [b, bid] = connect();
  hub->join(aid, join_of("realtime:presence:online", "alice"));
  // Alice's second connection sits on another topic but still keeps her connected.
  hub->join(a2id, join_of("realtime:other", "alice"));
  hub->join(bid, join_of("realtime:presence:online", "bob"));
  hub->track(aid, "realtime:presence:online", {{"status", "online"}});
  auto diffs = b->take("presence_diff");
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0]["payload"]["joins"]["alice"]["metas"][0]["status"], "online");
  EXPECT_TRUE(diffs[0]["payload"]["joins"]["alice"]["metas"][0]["phx_ref"].is_string());

  hub->detach(aid);
  EXPECT_TRUE(offline.empty());  // alice still has another connection
  diffs = b->take("presence_diff");
  // The earlier join diff is still stored, so the leave is the second frame.
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(diffs[1]["payload"]["leaves"]["alice"]["metas"][0]["status"], "online");
  hub->detach(a2id);
  EXPECT_EQ(offline, std::vector<std::string>{"alice"});
}

TEST_F(HubTest, BroadcastSelfRuleAndServerBroadcasts) {
  auto [a, aid] = connect();
  auto [b, bid] = connect();
  hub->join(aid, join_of("realtime:room", "alice", json::array(), /*self=*/false));
  hub->join(bid, join_of("realtime:room", "bob", json::array(), /*self=*/true));
  json msg = {{"type", "broadcast"}, {"event", "hi"}, {"payload", {{"n", 1}}}};
  // Alice joined with broadcast_self false, so her own broadcast does not come back to her.
  hub->client_broadcast(aid, "realtime:room", msg);
  EXPECT_TRUE(a->take("broadcast").empty());
  EXPECT_EQ(b->take("broadcast").at(0)["payload"], msg);
  hub->client_broadcast(bid, "realtime:room", msg);
  // Bob's store now has alice's broadcast and his own echo.
  EXPECT_EQ(b->take("broadcast").size(), 2u);  // bob asked for self
  // A server broadcast names the bare topic; the frame arrives with the "realtime:" prefix and the
  // event inside the payload.
  hub->broadcast("room", "call_ringing", {{"conversationId", "c1"}});
  auto got = a->take("broadcast");
  // Alice holds bob's broadcast and then the server's.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["payload"]["event"], "call_ringing");
  EXPECT_EQ(got[1]["topic"], "realtime:room");
}

// Changes go by table and eq filter value; whatever index picks the channels, what each receives must be
// what its bindings ask for, also after channels were replaced and left.
TEST_F(HubTest, ChangeFeedsReachExactlyTheBindingsThatMatchAfterJoinsReplacesAndLeaves) {
  struct Sub {
    const char* name;
    json binding;
    bool wants;  // the change of users row "bob" below
  };
  // Each case joins its own connection as alice, who may see bob's users row through their
  // contact.
  std::vector<Sub> subs = {
      {"eq-bob", {{"event", "UPDATE"}, {"table", "users"}, {"filter", "id=eq.bob"}}, true},
      {"eq-alice", {{"event", "UPDATE"}, {"table", "users"}, {"filter", "id=eq.alice"}}, false},
      {"eq-other-column", {{"event", "UPDATE"}, {"table", "users"}, {"filter", "username=eq.bob"}}, true},
      {"neq-bob", {{"event", "UPDATE"}, {"table", "users"}, {"filter", "id=neq.bob"}}, false},
      {"neq-alice", {{"event", "UPDATE"}, {"table", "users"}, {"filter", "id=neq.alice"}}, true},
      {"whole-table", {{"event", "*"}, {"table", "users"}}, true},
      {"insert-only", {{"event", "INSERT"}, {"table", "users"}}, false},
      {"every-table", {{"event", "*"}, {"schema", "public"}}, true},
      {"other-table", {{"event", "*"}, {"table", "contacts"}}, false},
  };
  std::vector<std::pair<std::shared_ptr<FakePeer>, std::uint64_t>> peers;
  for (const auto& s : subs) {
    peers.push_back(connect());
    ASSERT_TRUE(hub->join(peers.back().second, join_of(std::string("realtime:") + s.name, "alice", json::array({s.binding}))).ok);
  }
  // A replaced channel keeps only its new binding; a channel that left gets nothing.
  auto [moved, moved_id] = connect();
  hub->join(moved_id, join_of("realtime:moved", "alice", json::array({subs[0].binding})));
  // Joining the same topic again replaces the binding; the new eq-alice filter does not match
  // bob's row.
  hub->join(moved_id, join_of("realtime:moved", "alice", json::array({subs[1].binding})));
  auto [gone, gone_id] = connect();
  hub->join(gone_id, join_of("realtime:gone", "alice", json::array({subs[0].binding})));
  // After leave the channel receives nothing, although the connection stays attached.
  hub->leave(gone_id, "realtime:gone");

  json before = {{"id", "bob"}, {"username", "bob"}, {"presence_status", "offline"}};
  json after = before;
  after["presence_status"] = "online";
  hub->publish_change("users", "UPDATE", after, before);
  for (std::size_t i = 0; i < subs.size(); ++i)
    EXPECT_EQ(peers[i].first->take("postgres_changes").size(), subs[i].wants ? 1u : 0u) << subs[i].name;
  EXPECT_TRUE(moved->take("postgres_changes").empty());
  EXPECT_TRUE(gone->take("postgres_changes").empty());

  // A DELETE is matched on the old row.
  hub->publish_change("users", "DELETE", json(), before);
  // Still 1 because take keeps the earlier UPDATE and the DELETE is not an UPDATE.
  EXPECT_EQ(peers[0].first->take("postgres_changes").size(), 1u);  // an UPDATE-only binding: just the earlier UPDATE
  // The whole-table binding holds the UPDATE from above plus the DELETE.
  EXPECT_EQ(peers[5].first->take("postgres_changes").size(), 2u);
}

TEST_F(HubTest, ABatchOfChangesReachesEachConnectionInOneHandOverInOrder) {
  auto [a, aid] = connect();
  auto [b, bid] = connect();
  json feed = json::array({{{"event", "UPDATE"}, {"table", "messages"}, {"filter", "conversation_id=eq.c1"}}});
  hub->join(aid, join_of("realtime:m", "alice", feed));
  hub->join(bid, join_of("realtime:m", "bob", feed));
  int a_before = a->handovers, b_before = b->handovers;
  std::vector<realtime::RowChange> batch;
  for (int i = 0; i < 5; ++i) {
    json old = {{"id", "m" + std::to_string(i)}, {"conversation_id", "c1"}, {"sender_id", "bob"}, {"read_at", nullptr}};
    json now = old;
    now["read_at"] = "t";
    // The fifth RowChange field is empty here and names one recipient user further below.
    batch.push_back({"messages", "UPDATE", now, old, {}});
  }
  // A change in c2 matches no eq.c1 filter, so each peer gets exactly the five c1 updates.
  batch.push_back({"messages", "UPDATE", {{"id", "x"}, {"conversation_id", "c2"}}, {{"id", "x"}, {"conversation_id", "c2"}}, {}});
  hub->publish_changes(batch);
  for (auto* p : {a.get(), b.get()}) {
    auto got = p->take("postgres_changes");
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i]["payload"]["data"]["record"]["id"], "m" + std::to_string(i));
  }
  EXPECT_EQ(a->handovers - a_before, 1);
  EXPECT_EQ(b->handovers - b_before, 1);
}

// While alice blocks bob, bob sees her offline on every feed and presence channel; nothing changes for her.
TEST_F(HubTest, ABlockedContactSeesTheBlockerOffline) {
  auto block = [&](bool on) {
    database->write([&](db::Connection& c) {
      // Only alice's side of the contact pair becomes blocked, so the block runs one way: bob
      // loses sight of her, she keeps seeing him.
      c.execute("UPDATE contacts SET status = ? WHERE id = 'k-ab'", {std::string(on ? "blocked" : "accepted")});
    });
  };
  auto [a, aid] = connect();
  auto [b, bid] = connect();
  json users_feed = json::array({{{"event", "*"}, {"schema", "public"}, {"table", "users"}}});
  hub->join(aid, join_of("realtime:feed", "alice", users_feed));
  hub->join(bid, join_of("realtime:feed", "bob", users_feed));
  hub->join(aid, join_of("realtime:presence:online", "alice"));
  block(true);

  // Her status moves: bob is told nothing (only the status and its time stamps changed).
  json away = {{"id", "alice"}, {"username", "alice"}, {"presence_status", "away"}, {"last_seen", "t2"}};
  json online = {{"id", "alice"}, {"username", "alice"}, {"presence_status", "online"}, {"last_seen", "t1"}};
  // Only her status and last_seen differ, so bob's masked view is unchanged and he is sent
  // nothing.
  hub->publish_change("users", "UPDATE", away, online);
  ASSERT_EQ(a->drain("postgres_changes").size(), 1u);
  EXPECT_TRUE(b->drain("postgres_changes").empty());
  // Another column moves: bob gets it, with her status "offline" before and after.
  json renamed = away;
  renamed["display_name"] = "Alice";
  // Another column changes, so bob gets the frame, masked to offline on both sides.
  hub->publish_change("users", "UPDATE", renamed, away);
  auto seen = b->drain("postgres_changes");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["payload"]["data"]["record"]["presence_status"], "offline");
  EXPECT_EQ(seen[0]["payload"]["data"]["old_record"]["presence_status"], "offline");
  EXPECT_EQ(seen[0]["payload"]["data"]["record"]["display_name"], "Alice");
  // Alice herself sees her real status.
  EXPECT_EQ(a->drain("postgres_changes").at(0)["payload"]["data"]["record"]["presence_status"], "away");

  // Presence: bob joining does not find her; her track does not reach him.
  hub->track(aid, "realtime:presence:online", {{"status", "away"}});
  // Alice tracked before bob joins, yet his presence_state leaves her out.
  auto joined = hub->join(bid, join_of("realtime:presence:online", "bob"));
  ASSERT_TRUE(joined.ok);
  auto state = json::parse(joined.follow_up.at(0));
  EXPECT_EQ(state["event"], "presence_state");
  EXPECT_FALSE(state["payload"].contains("alice")) << state.dump();
  hub->track(aid, "realtime:presence:online", {{"status", "busy"}});
  EXPECT_TRUE(b->drain("presence_diff").empty());
  // These drains clear the stores so the next counts start from zero.
  a->drain("presence_diff");
  hub->track(bid, "realtime:presence:online", {{"status", "online"}});
  EXPECT_EQ(a->drain("presence_diff").size(), 1u) << "she still sees him";
  b->drain("presence_diff");

  // Unblocked: he gets her presence back as a join; a block sends him her leave.
  block(false);
  // After unblocking, false makes the hub send bob a join with her latest meta, "busy".
  hub->presence_visibility_changed("alice", "bob", false);
  auto back = b->drain("presence_diff");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]["payload"]["joins"]["alice"]["metas"][0]["status"], "busy");
  block(true);
  // After blocking again, true sends him her leave with no joins.
  hub->presence_visibility_changed("alice", "bob", true);
  auto gone = b->drain("presence_diff");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0]["payload"]["leaves"]["alice"]["metas"][0]["status"], "busy");
  EXPECT_TRUE(gone[0]["payload"]["joins"].empty());

  // A change meant for one user reaches only that user's bindings, as given.
  json masked = realtime::Visibility::masked(renamed);
  // Addressed to bob alone and sent as given, without masking again: he sees her old status "away"
  // beside the masked record.
  hub->publish_changes({{"users", "UPDATE", masked, renamed, "bob"}});
  auto told = b->drain("postgres_changes");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["payload"]["data"]["old_record"]["presence_status"], "away");
  EXPECT_EQ(told[0]["payload"]["data"]["record"]["presence_status"], "offline");
  EXPECT_TRUE(a->drain("postgres_changes").empty()) << "alice got nothing";
}
