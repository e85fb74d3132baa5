// One-use download tickets: a plain link (the web view's own download of a received file) carries no
// Authorization header, so the signed-in receiver first asks for a ticket and the link names it. A ticket is
// bound to one transfer and one user, is good for one request within kLifetime, and is kept only as its
// hash; neither the ticket nor its hash is ever logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmor::api {

class DownloadTickets {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{60};
  // Tickets one user may hold at once; a new one past this takes the place of the user's oldest.
  static constexpr std::size_t kPerUser = 8;

  // A new ticket (random, base64url) for `user` to download `transfer`.
  std::string issue(const std::string& transfer, const std::string& user, Clock::time_point now = Clock::now());
  // The user the ticket was issued to, when it is still good and was issued for `transfer`, else nothing. The
  // ticket is used up either way: presented once, it is gone.
  std::optional<std::string> redeem(std::string_view ticket, const std::string& transfer,
                                    Clock::time_point now = Clock::now());
  // Forgets the tickets past their time.
  void sweep(Clock::time_point now = Clock::now());
  // Tickets held (for tests).
  std::size_t size();

 private:
  struct Ticket {
    std::string transfer, user;
    Clock::time_point expires;
  };
  // Takes a copy: callers pass a hash held in the containers it changes.
  void forget(std::string hash);
  std::mutex mutex_;
  std::unordered_map<std::string, Ticket> by_hash_;
  // Each user's ticket hashes, oldest first.
  std::unordered_map<std::string, std::deque<std::string>> by_user_;
};

}  // namespace velmor::api
