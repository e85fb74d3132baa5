#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"
#include "util/rate_limit.hpp"

using namespace velmor;
using util::RateClock;
using util::RateSpec;
using util::SendLimiter;
using namespace std::chrono_literals;

TEST(RateSpec, ParsesBurstOverRateAndOff) {
  struct Case {
    const char* text;
    bool ok;
    double burst, rate;
  };
  const Case cases[] = {
      {"20/5", true, 20, 5},       {"1/0.5", true, 1, 0.5},   {"off", true, 0, 0},
      {"0/0", true, 0, 0},         {"100000/2000", true, 100000, 2000},
      {"0/5", false, 0, 0},        {"5/0", false, 0, 0},      {"5", false, 0, 0},
      {"/5", false, 0, 0},         {"5/", false, 0, 0},       {"-1/5", false, 0, 0},
      {"1.5/5", false, 0, 0},      {"5/.5", false, 0, 0},     {"5/5.", false, 0, 0},
      {"5/1e3", false, 0, 0},      {"5/5/5", false, 0, 0},    {"9999999999999/1", false, 0, 0},
      {"5/nan", false, 0, 0},      {" 5/5", false, 0, 0},     {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    RateSpec s{7, 7};
    EXPECT_EQ(util::parse_rate_spec(c.text, s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s.burst, c.burst) << c.text;
      EXPECT_EQ(s.per_second, c.rate) << c.text;
    }
  }
}

TEST(RateSpec, EveryLimitOptionSetsItsOwnLimit) {
  const std::vector<std::pair<std::string, RateSpec SendLimits::*>> options = {
      {"--limit-messages", &SendLimits::messages},         {"--limit-nudges", &SendLimits::nudges},
      {"--limit-message-bytes", &SendLimits::message_bytes},
      {"--limit-winks", &SendLimits::winks},               {"--limit-voice-clips", &SendLimits::voice_clips},
      {"--limit-file-offers", &SendLimits::file_offers},   {"--limit-call-starts", &SendLimits::call_starts},
      {"--limit-contact-requests", &SendLimits::contact_requests},
      {"--limit-picture-uploads", &SendLimits::picture_uploads},
  };
  for (const auto& [name, member] : options) {
    Config c;
    std::string error;
    std::vector<std::string> args = {"velmor-server", "--data-dir", "d", name, "3/0.25"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    ASSERT_TRUE(parse_args(static_cast<int>(argv.size()), argv.data(), c, error)) << name << ": " << error;
    EXPECT_EQ((c.limits.*member).burst, 3) << name;
    EXPECT_EQ((c.limits.*member).per_second, 0.25) << name;
    // The other limits keep their defaults.
    for (const auto& [other, m] : options) {
      if (other == name) continue;
      EXPECT_EQ((c.limits.*m).burst, (SendLimits{}.*m).burst) << name << " moved " << other;
    }

    args[4] = "lots";
    argv.clear();
    for (auto& a : args) argv.push_back(a.data());
    Config bad;
    EXPECT_FALSE(parse_args(static_cast<int>(argv.size()), argv.data(), bad, error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

TEST(SendLimiter, BurstThenSustainedRateWithRetryAfter) {
  SendLimiter l({20, 5});
  auto t = RateClock::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(l.take("alice", "conv-1", t), 0) << i;
  // The burst is spent: the next token is 1/5 s away, rounded up to whole seconds.
  EXPECT_EQ(l.take("alice", "conv-1", t), 1);
  EXPECT_EQ(l.take("alice", "conv-1", t + 100ms), 1);
  EXPECT_EQ(l.take("alice", "conv-1", t + 200ms), 0);
  // Sustained: 5 a second get through, the sixth waits.
  int passed = 0;
  for (int i = 1; i <= 55; ++i) passed += l.take("alice", "conv-1", t + 200ms + i * 20ms) == 0;  // 1.1 s
  EXPECT_EQ(passed, 5);
  // Another conversation and another sender have their own buckets.
  EXPECT_EQ(l.take("alice", "conv-2", t + 1200ms), 0);
  EXPECT_EQ(l.take("bob", "conv-1", t + 1200ms), 0);
}

TEST(SendLimiter, SlowRateAsksForTheWholeWait) {
  SendLimiter l({2, 0.2});  // one every 5 s
  auto t = RateClock::now();
  EXPECT_EQ(l.take("a", "c", t), 0);
  EXPECT_EQ(l.take("a", "c", t), 0);
  EXPECT_EQ(l.take("a", "c", t), 5);
  EXPECT_EQ(l.take("a", "c", t + 4s), 1);
  EXPECT_EQ(l.take("a", "c", t + 5s), 0);
}

TEST(SendLimiter, SpreadingOverConversationsMeetsTheSendersOverallLimit) {
  SendLimiter l({5, 1});  // overall: 4 times, 20 at once
  auto t = RateClock::now();
  int passed = 0;
  for (int i = 0; i < 100; ++i) passed += l.take("flooder", "conv-" + std::to_string(i), t) == 0;
  EXPECT_EQ(passed, 20);
  EXPECT_GT(l.take("flooder", "conv-new", t), 0);
  EXPECT_EQ(l.take("someone-else", "conv-0", t), 0);
}

TEST(SendLimiter, ARefusedTryTakesNothing) {
  SendLimiter l({1, 1});  // overall 4
  auto t = RateClock::now();
  EXPECT_EQ(l.take("a", "c1", t), 0);
  for (int i = 0; i < 10; ++i) EXPECT_GT(l.take("a", "c1", t), 0);  // refused by c1's bucket
  // The overall bucket lost one token only.
  EXPECT_EQ(l.take("a", "c2", t), 0);
  EXPECT_EQ(l.take("a", "c3", t), 0);
  EXPECT_EQ(l.take("a", "c4", t), 0);
  EXPECT_GT(l.take("a", "c5", t), 0);
}

TEST(SendLimiter, AByteBudgetTakesWhatEachActionCosts) {
  SendLimiter l({1000, 100});  // overall: 4000 at once, 400 a second
  auto t = RateClock::now();
  EXPECT_EQ(l.wait("a", "c", t, 600), 0);
  EXPECT_EQ(l.take("a", "c", t, 600), 0);
  // 400 left: 600 more is 2 s away; asking takes nothing.
  EXPECT_EQ(l.wait("a", "c", t, 600), 2);
  EXPECT_EQ(l.take("a", "c", t, 600), 2);
  EXPECT_EQ(l.take("a", "c", t, 400), 0);
  // More than a full bucket waits for a full bucket, then goes.
  EXPECT_EQ(l.take("a", "c", t, 5000), 10);
  EXPECT_EQ(l.take("a", "c", t + 10s, 5000), 0);
  // Many small ones add up as one large one does.
  int passed = 0;
  for (int i = 0; i < 100; ++i) passed += l.take("b", "c", t, 50) == 0;
  EXPECT_EQ(passed, 20);
}

TEST(SendLimiter, SenderOnlyLimitAndKeysThatCannotCollide) {
  SendLimiter l({2, 1});
  auto t = RateClock::now();
  EXPECT_EQ(l.take("u", "", t), 0);
  EXPECT_EQ(l.take("u", "", t), 0);
  EXPECT_GT(l.take("u", "", t), 0);
  // ("ab", "c") and ("a", "bc") are different pairs.
  EXPECT_EQ(l.take("ab", "c", t), 0);
  EXPECT_EQ(l.take("ab", "c", t), 0);
  EXPECT_EQ(l.take("a", "bc", t), 0);
}

TEST(SendLimiter, OffLetsEverythingThrough) {
  SendLimiter l({});
  auto t = RateClock::now();
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(l.take("a", "c", t), 0);
  EXPECT_EQ(l.keys(), 0u);
}

TEST(SendLimiter, MemoryStaysBoundedAndIdleBucketsGo) {
  SendLimiter l({4, 2}, 4, 1000);  // full again 2 s after the last use
  auto t = RateClock::now();
  for (int i = 0; i < 5000; ++i) l.take("user-" + std::to_string(i % 3000), "conv-" + std::to_string(i), t);
  EXPECT_LE(l.keys(), 2000u);
  // Once idle past the refill time, every bucket is dropped at the next use.
  l.take("late", "conv", t + 3s);
  EXPECT_EQ(l.keys(), 2u);
  // A bucket still refilling is kept: its sender does not get a fresh burst.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(l.take("busy", "c", t + 3s), 0);
  EXPECT_GT(l.take("busy", "c", t + 3200ms), 0);
}
