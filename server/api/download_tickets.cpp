/*
 * Keeps each ticket only as the hash of its random text, in two maps under one mutex: by_hash_ for
 * look-up and by_user_ for each user's order and cap; issue fills both, while redeem and sweep
 * empty both through forget.
 */
#include "api/download_tickets.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace velmor::api {

std::string DownloadTickets::issue(const std::string& transfer, const std::string& user, Clock::time_point now) {
  std::string ticket = util::random_token(32);
  std::string hash = util::sha256_hex(ticket);
  std::lock_guard lock(mutex_);
  // Looks the user up again each pass because forget may erase the user's entry; with 8 held, the
  // oldest goes and the new one makes 8.
  for (auto mine = by_user_.find(user); mine != by_user_.end() && mine->second.size() >= kPerUser;
       mine = by_user_.find(user))
    forget(mine->second.front());
  by_user_[user].push_back(hash);
  by_hash_[hash] = Ticket{transfer, user, now + kLifetime};
  return ticket;
}

std::optional<std::string> DownloadTickets::redeem(std::string_view ticket, const std::string& transfer,
                                                   Clock::time_point now) {
  if (ticket.empty()) return std::nullopt;
  std::string hash = util::sha256_hex(ticket);
  std::lock_guard lock(mutex_);
  auto it = by_hash_.find(hash);
  if (it == by_hash_.end()) return std::nullopt;
  // Copied, since forget erases the entry it refers to.
  Ticket held = it->second;
  // Forgotten before the checks, so a wrong-transfer or expired ticket is still used up.
  forget(hash);
  if (held.transfer != transfer || now >= held.expires) return std::nullopt;
  return held.user;
}

void DownloadTickets::sweep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (auto it = by_hash_.begin(); it != by_hash_.end();) {
    // Taken before forget can erase the current entry.
    auto next = std::next(it);
    if (now >= it->second.expires) forget(it->first);
    it = next;
  }
}

std::size_t DownloadTickets::size() {
  std::lock_guard lock(mutex_);
  return by_hash_.size();
}

void DownloadTickets::forget(std::string hash) {
  auto it = by_hash_.find(hash);
  if (it == by_hash_.end()) return;
  auto user = by_user_.find(it->second.user);
  if (user != by_user_.end()) {
    auto& mine = user->second;
    mine.erase(std::remove(mine.begin(), mine.end(), hash), mine.end());
    // Drops the emptied list so by_user_ holds no users without tickets.
    if (mine.empty()) by_user_.erase(user);
  }
  by_hash_.erase(it);
}

}  // namespace velmor::api
