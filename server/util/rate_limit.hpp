// Token buckets that limit how fast one sender may do something (send messages, nudge, start calls):
// BURST tokens, refilled at PER_SECOND tokens a second; each action takes one token, or as many as it costs
// (a byte budget: one token a byte).
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmor::util {

struct RateSpec {
  double burst = 0;       // tokens a full bucket holds; 0 = no limit
  double per_second = 0;  // tokens added per second
  bool enabled() const { return burst > 0 && per_second > 0; }
  // The same limit, `factor` times as large in both burst and rate (the same time to refill).
  RateSpec scaled(double factor) const { return {burst * factor, per_second * factor}; }
};

// "BURST/PER_SECOND" (BURST a whole number from 1, PER_SECOND a positive decimal number), or "off" / "0/0"
// for no limit. False for anything else.
bool parse_rate_spec(std::string_view text, RateSpec& out);

using RateClock = std::chrono::steady_clock;

// Buckets by key, at most `max_keys` of them. Not thread-safe (SendLimiter locks around it). A bucket that
// has not been touched for its whole refill time is full again, the same as a new one, so it is dropped;
// past `max_keys` the least recently used one goes.
class TokenBuckets {
 public:
  TokenBuckets(RateSpec spec, std::size_t max_keys);
  // Seconds until `key` has `cost` tokens (0 when it has them now). A cost above the burst waits for a full
  // bucket.
  double wait(const std::string& key, RateClock::time_point now, double cost = 1);
  // Takes `cost` tokens from `key` (call after wait() gave 0).
  void take(const std::string& key, RateClock::time_point now, double cost = 1);
  std::size_t size() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    RateClock::time_point last;
    std::list<std::string>::iterator lru;
  };
  Bucket& touch(const std::string& key, RateClock::time_point now);
  void evict_idle(RateClock::time_point now);
  RateSpec spec_;
  std::size_t max_keys_;
  RateClock::duration refill_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::list<std::string> lru_;  // most recently used first
};

// One kind of action of a sender: a bucket per (sender, conversation) and, `overall_factor` times as large,
// one per sender over all conversations, so spreading a flood over many conversations is still bounded.
// Without a conversation only the sender's own bucket counts, at the rate as given. Thread-safe.
class SendLimiter {
 public:
  static constexpr double kOverallFactor = 4;
  static constexpr std::size_t kMaxKeys = 100000;
  explicit SendLimiter(RateSpec per_conversation, double overall_factor = kOverallFactor,
                       std::size_t max_keys = kMaxKeys);
  // 0 when the action may go ahead (`cost` tokens were taken from each bucket that applies), else the whole
  // seconds (at least 1) to wait before trying again; nothing is taken then.
  int take(const std::string& sender, const std::string& conversation = {},
           RateClock::time_point now = RateClock::now(), double cost = 1);
  // The same answer without taking anything.
  int wait(const std::string& sender, const std::string& conversation = {},
           RateClock::time_point now = RateClock::now(), double cost = 1);
  bool enabled() const { return spec_.enabled(); }
  std::size_t keys();

 private:
  // Seconds to wait (0: go ahead); takes the tokens when `take` and there is no wait.
  double apply(const std::string& sender, const std::string& conversation, RateClock::time_point now, double cost,
               bool take);
  int seconds(const std::string& sender, const std::string& conversation, RateClock::time_point now, double cost,
              bool take);
  RateSpec spec_;
  std::mutex mutex_;
  TokenBuckets per_conversation_;
  TokenBuckets per_sender_overall_;  // with a conversation
  TokenBuckets per_sender_;          // without one
};

}  // namespace velmor::util
