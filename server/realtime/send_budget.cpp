/*
 * Keeps one running total of bytes queued across all members and, when a charge pushes it past the
 * limit, marks members to drop and asks them to drop after the lock is released. Bytes of marked
 * members stay in total_ until they are released, but they are also counted in dropping_, so they
 * do not make further members look over the limit. release and leave take those bytes back out of
 * dropping_.
 */
#include "realtime/send_budget.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace velmor::realtime {

std::uint64_t SendBudget::join(std::weak_ptr<Member> member) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  members_.emplace(id, Entry{std::move(member)});
  return id;
}

void SendBudget::leave(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = members_.find(id);
  if (it == members_.end()) return;
  // A member that leaves while still marked would otherwise leave its pending bytes in dropping_
  // for good.
  dropping_ -= it->second.pending;
  members_.erase(it);
}

void SendBudget::release(std::uint64_t id, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // Clamped so that releasing more than was charged leaves total_ at zero instead of wrapping
  // around.
  total_ -= std::min(bytes, total_);
  auto it = members_.find(id);
  if (it == members_.end() || !it->second.dropping) return;
  std::size_t n = std::min(bytes, it->second.pending);
  it->second.pending -= n;
  dropping_ -= n;
}

std::size_t SendBudget::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

void SendBudget::charge(std::size_t bytes) {
  struct Candidate {
    std::shared_ptr<Member> member;
    Entry* entry;
    std::size_t bytes;
    std::int64_t age;
  };
  // Declared before the lock: the last reference to a member may go here, and its end takes the lock.
  std::vector<Candidate> candidates;
  std::vector<std::shared_ptr<Member>> victims;
  std::size_t over = 0;
  {
    std::lock_guard lock(mutex_);
    total_ += bytes;
    // Bytes already on their way out do not count: with limit 100, total 150 and dropping 60, the
    // 90 that remain fit, and nobody more is chosen.
    if (limit_ == 0 || total_ - dropping_ <= limit_) return;
    for (auto& [member_id, entry] : members_) {
      if (entry.dropping) continue;
      auto m = entry.member.lock();
      if (!m) continue;
      std::size_t held = m->queued_bytes();
      std::int64_t age = m->write_age_ns();
      if (held > 0 && age >= kBusyNs) candidates.push_back({std::move(m), &entry, held, age});
    }
    // Stalled members come first, the largest queue first; the rest follow by the longest write.
    // For example, A (3 s, 10 KB), B (5 s, 2 KB) and C (1 s, 50 KB) are taken in the order A, B,
    // C.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      bool sa = a.age > kStallNs, sb = b.age > kStallNs;
      if (sa != sb) return sa;
      if (sa) return a.bytes > b.bytes;
      return a.age > b.age;
    });
    for (auto& c : candidates) {
      if (total_ - dropping_ <= limit_) break;
      c.entry->dropping = true;
      c.entry->pending = c.bytes;
      dropping_ += c.bytes;
      victims.push_back(c.member);
    }
    over = total_;
  }
  if (!victims.empty())
    std::cerr << ("Realtime send queues hold " + std::to_string(over) + " bytes (limit " + std::to_string(limit_) +
                  "): dropping " + std::to_string(victims.size()) + " connection(s) with the largest queues\n");
  // Called after the lock is released, because a dropped member later releases its bytes and
  // leaves, and both of those take the lock.
  for (auto& v : victims) v->drop_for_memory();
}

}  // namespace velmor::realtime
