/*
 * Token-bucket rate limiting. parse_rate_spec reads "burst/rate" specs, TokenBuckets keeps one
 * bucket per key with a most-recent-first list for eviction, and SendLimiter combines three bucket
 * sets under one mutex to answer in whole seconds to wait. Callers check with wait and debit with
 * take; take only debits when every bucket involved has enough.
 */
#include "util/rate_limit.hpp"

#include <algorithm>
#include <cmath>

namespace velmor::util {

namespace {
bool parse_number(std::string_view s, bool whole, double& out) {
  // Accepts digits only, plus for rates a single dot with digits on both sides: "1.5" passes,
  // while ".5" and "5." fail.
  if (s.empty() || s.size() > 12) return false;
  bool dot = false, digit = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !whole && !dot && i > 0 && i + 1 < s.size()) {
      dot = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  out = std::stod(std::string(s));
  return std::isfinite(out) && out <= 1e9;
}
}  // namespace

bool parse_rate_spec(std::string_view text, RateSpec& out) {
  // "off" and "0/0" both produce the default spec.
  if (text == "off") {
    out = {};
    return true;
  }
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  double burst = 0, rate = 0;
  if (!parse_number(text.substr(0, slash), true, burst) || !parse_number(text.substr(slash + 1), false, rate))
    return false;
  if (burst == 0 && rate == 0) {
    out = {};
    return true;
  }
  // A bucket that never refills, or one that holds no token, would refuse everything for good.
  if (burst < 1 || rate <= 0) return false;
  out = {burst, rate};
  return true;
}

// refill_ is the time for an empty bucket to fill: "10/2" gives 5 seconds. max_keys is raised to
// at least 1.
TokenBuckets::TokenBuckets(RateSpec spec, std::size_t max_keys)
    : spec_(spec),
      max_keys_(std::max<std::size_t>(max_keys, 1)),
      refill_(spec.enabled() ? std::chrono::duration_cast<RateClock::duration>(
                                   std::chrono::duration<double>(spec.burst / spec.per_second))
                             : RateClock::duration::zero()) {}

void TokenBuckets::evict_idle(RateClock::time_point now) {
  // The list is ordered by last use, and a bucket untouched for its refill time is full: those go.
  while (!lru_.empty()) {
    auto it = buckets_.find(lru_.back());
    // The back of the list is the least recently used; once it is younger than refill_, every
    // other bucket is too.
    if (now - it->second.last < refill_) break;
    buckets_.erase(it);
    lru_.pop_back();
  }
}

TokenBuckets::Bucket& TokenBuckets::touch(const std::string& key, RateClock::time_point now) {
  evict_idle(now);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    // At the key cap, the least recently used bucket is dropped even if it is not yet full.
    if (buckets_.size() >= max_keys_) {
      buckets_.erase(lru_.back());
      lru_.pop_back();
    }
    lru_.push_front(key);
    // A new key starts with a full bucket.
    it = buckets_.emplace(key, Bucket{spec_.burst, now, lru_.begin()}).first;
    return it->second;
  }
  Bucket& b = it->second;
  // An earlier or equal now adds no tokens and keeps last from going back.
  if (now > b.last) {
    double elapsed = std::chrono::duration<double>(now - b.last).count();
    b.tokens = std::min(spec_.burst, b.tokens + elapsed * spec_.per_second);
    b.last = now;
  }
  // splice moves the node to the front without invalidating the iterator stored in the bucket.
  lru_.splice(lru_.begin(), lru_, b.lru);
  return b;
}

double TokenBuckets::wait(const std::string& key, RateClock::time_point now, double cost) {
  Bucket& b = touch(key, now);
  // The cost is capped at burst so a large cost waits for a full bucket instead of forever. Burst
  // 5, rate 2, 1 token, cost 3: (3-1)/2 = 1 second.
  double need = std::min(cost, spec_.burst);
  return b.tokens >= need ? 0 : (need - b.tokens) / spec_.per_second;
}

void TokenBuckets::take(const std::string& key, RateClock::time_point now, double cost) {
  touch(key, now).tokens -= std::min(cost, spec_.burst);
}

SendLimiter::SendLimiter(RateSpec spec, double overall_factor, std::size_t max_keys)
    : spec_(spec),
      per_conversation_(spec, max_keys),
      per_sender_overall_(spec.scaled(overall_factor), max_keys),
      per_sender_(spec, max_keys) {}

double SendLimiter::apply(const std::string& sender, const std::string& conversation, RateClock::time_point now,
                          double cost, bool take) {
  if (conversation.empty()) {
    double wait = per_sender_.wait(sender, now, cost);
    if (wait == 0 && take) per_sender_.take(sender, now, cost);
    return wait;
  }
  // Length-prefixed, so no sender and conversation pair can stand for another.
  std::string key = std::to_string(sender.size()) + ":" + sender + conversation;
  // The longer of the two waits decides, and nothing is debited unless both are zero.
  double wait = std::max(per_conversation_.wait(key, now, cost), per_sender_overall_.wait(sender, now, cost));
  if (wait == 0 && take) {
    per_conversation_.take(key, now, cost);
    per_sender_overall_.take(sender, now, cost);
  }
  return wait;
}

int SendLimiter::take(const std::string& sender, const std::string& conversation, RateClock::time_point now,
                      double cost) {
  return seconds(sender, conversation, now, cost, true);
}

int SendLimiter::wait(const std::string& sender, const std::string& conversation, RateClock::time_point now,
                      double cost) {
  return seconds(sender, conversation, now, cost, false);
}

int SendLimiter::seconds(const std::string& sender, const std::string& conversation, RateClock::time_point now,
                         double cost, bool take) {
  // A disabled spec answers 0 without locking or creating buckets.
  if (!spec_.enabled()) return 0;
  std::lock_guard lock(mutex_);
  double wait = apply(sender, conversation, now, cost, take);
  // Rounded up with a floor of 1: 0.2 s becomes 1 and 1.3 s becomes 2, so a needed wait is never
  // reported as 0.
  return wait == 0 ? 0 : std::max(1, static_cast<int>(std::ceil(wait)));
}

std::size_t SendLimiter::keys() {
  std::lock_guard lock(mutex_);
  return per_conversation_.size() + per_sender_overall_.size() + per_sender_.size();
}

}  // namespace velmor::util
