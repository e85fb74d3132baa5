#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "realtime/send_budget.hpp"

using velmor::realtime::SendBudget;

namespace {

// A connection as the budget sees it: what it holds, how long its socket has sat on one frame, and whether
// it was told to go.
struct FakeMember : SendBudget::Member {
  std::size_t bytes = 0;
  std::int64_t age = 0;
  int drops = 0;
  std::size_t queued_bytes() const override { return bytes; }
  std::int64_t write_age_ns() const override { return age; }
  void drop_for_memory() override { ++drops; }
};

constexpr std::int64_t kSecond = 1'000'000'000;

struct Fixture {
  SendBudget budget;
  std::vector<std::shared_ptr<FakeMember>> members;
  std::vector<std::uint64_t> ids;
  explicit Fixture(std::size_t limit) : budget(limit) {}
  FakeMember& add(std::size_t bytes, std::int64_t age) {
    auto m = std::make_shared<FakeMember>();
    m->age = age;
    ids.push_back(budget.join(m));
    members.push_back(m);
    queue(members.size() - 1, bytes);
    return *m;
  }
  void queue(std::size_t i, std::size_t bytes) {
    members[i]->bytes += bytes;
    budget.charge(bytes);
  }
  std::vector<int> drops() const {
    std::vector<int> out;
    for (const auto& m : members) out.push_back(m->drops);
    return out;
  }
};

}  // namespace

TEST(SendBudgetTest, OverTheLimitTheStalledWithTheLargestQueuesGoFirstThenTheLongestWriting) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::size_t, std::int64_t>> members;  // bytes, write age
    std::vector<int> dropped;
  };
  const std::vector<Case> cases = {
      {"within the limit nobody goes", {{300, 5 * kSecond}, {300, 0}, {300, 3 * kSecond}}, {0, 0, 0}},
      {"the larger of two stalled goes", {{400, 3 * kSecond}, {500, 3 * kSecond}, {200, 0}}, {0, 1, 0}},
      {"stalled before a larger one that still takes frames", {{300, 3 * kSecond}, {600, kSecond / 10}, {150, 0}},
       {1, 0, 0}},
      {"as many as it takes, largest stalled first", {{300, 3 * kSecond}, {350, 4 * kSecond}, {800, 0}}, {1, 1, 0}},
      {"no stalled one: the longest writing goes", {{400, kSecond}, {300, kSecond * 3 / 4}, {500, kSecond / 10}},
       {1, 0, 0}},
      {"a burst to sockets that all take frames passes", {{400, kSecond / 10}, {400, 0}, {400, kSecond / 5}},
       {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Fixture f(1000);
    for (const auto& [bytes, age] : c.members) f.add(bytes, age);
    EXPECT_EQ(f.drops(), c.dropped) << c.name;
  }
}

TEST(SendBudgetTest, ConnectionsBeingDroppedAreNotChosenAgainAndTheirBytesCountUntilReleased) {
  Fixture f(1000);
  f.add(700, 3 * kSecond);
  f.add(200, 0);
  f.add(200, 0);  // 1100: the stalled one goes
  EXPECT_EQ(f.drops(), (std::vector<int>{1, 0, 0}));
  // More arrives before the dropped one has freed its queue: it already answers for the excess.
  f.queue(1, 100);
  EXPECT_EQ(f.drops(), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(f.budget.total(), 1200u);
  // Once it released its bytes and left, the rest fits; what the others free is counted off too.
  f.budget.release(f.ids[0], 700);
  f.budget.leave(f.ids[0]);
  EXPECT_EQ(f.budget.total(), 500u);
  f.budget.release(f.ids[1], 300);
  EXPECT_EQ(f.budget.total(), 200u);
  f.queue(2, 700);
  EXPECT_EQ(f.drops(), (std::vector<int>{1, 0, 0}));
}

TEST(SendBudgetTest, NoLimitDropsNobody) {
  Fixture f(0);
  f.add(1u << 30, 10 * kSecond);
  EXPECT_EQ(f.drops(), (std::vector<int>{0}));
}
