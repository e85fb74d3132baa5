/*
 * Tests DownloadTickets with explicit timestamps built from a fixed origin, so time is simulated
 * rather than waited for. A ticket names one transfer and one holder and can be redeemed at most
 * once, within kLifetime of being issued. Each user holds at most kPerUser tickets, the oldest
 * being dropped first, and sweep forgets tickets whose time is up.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/download_tickets.hpp"

using velmor::api::DownloadTickets;
using namespace std::chrono_literals;

namespace {
// A default-constructed time point is the clock's epoch; every time in these tests is an offset
// from it.
const DownloadTickets::Clock::time_point t0{};
}

TEST(DownloadTickets, GoodOnceForItsTransferWithinItsTime) {
  struct Case {
    const char* what;
    std::string transfer;  // the transfer the download names
    DownloadTickets::Clock::duration after;
    bool good;
  };
  // A ticket is still good at kLifetime minus 1ms and no longer good at exactly kLifetime. The
  // transfer name must match exactly, so "t1 " with a trailing space fails.
  const Case cases[] = {
      {"its transfer, at once", "t1", 0s, true},
      {"its transfer, just before its time", "t1", DownloadTickets::kLifetime - 1ms, true},
      {"its transfer, at its time", "t1", DownloadTickets::kLifetime, false},
      {"another transfer", "t2", 0s, false},
      {"a transfer named like it", "t1 ", 0s, false},
  };
  for (const auto& c : cases) {
    DownloadTickets tickets;
    const std::string ticket = tickets.issue("t1", "bob", t0);
    auto holder = tickets.redeem(ticket, c.transfer, t0 + c.after);
    EXPECT_EQ(holder.has_value(), c.good) << c.what;
    if (holder) {
      EXPECT_EQ(*holder, "bob") << c.what;
    }
    // Presented once, good or not, it is gone.
    EXPECT_FALSE(tickets.redeem(ticket, "t1", t0)) << c.what;
    EXPECT_EQ(tickets.size(), 0u) << c.what;
  }
}

TEST(DownloadTickets, RefusesWhatWasNeverIssued) {
  DownloadTickets tickets;
  const std::string ticket = tickets.issue("t1", "bob", t0);
  // The forgeries tried are an empty string, the ticket cut short or lengthened, and the transfer
  // or holder name itself. None of them uses up the real ticket.
  for (std::string forged : {std::string(), ticket.substr(1), ticket + "A", std::string("t1"), std::string("bob")})
    EXPECT_FALSE(tickets.redeem(forged, "t1", t0)) << forged;
  // The real one still works after the forgeries.
  EXPECT_EQ(tickets.redeem(ticket, "t1", t0), "bob");
}

TEST(DownloadTickets, EachIssueIsANewTicket) {
  DownloadTickets tickets;
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) seen.insert(tickets.issue("t1", "bob", t0));
  EXPECT_EQ(seen.size(), 4u);
  for (const auto& ticket : seen) EXPECT_EQ(tickets.redeem(ticket, "t1", t0), "bob");
}

TEST(DownloadTickets, AUserHoldsABoundedNumberTheOldestGoingFirst) {
  DownloadTickets tickets;
  std::vector<std::string> bobs;
  // Issuing kPerUser + 3 tickets to one user drops that user's 3 oldest; the other user's ticket
  // brings the total to kPerUser + 1.
  for (std::size_t i = 0; i < DownloadTickets::kPerUser + 3; ++i) bobs.push_back(tickets.issue("t1", "bob", t0));
  const std::string alices = tickets.issue("t1", "alice", t0);
  EXPECT_EQ(tickets.size(), DownloadTickets::kPerUser + 1);
  // Only the tickets at index 3 and later are still held.
  for (std::size_t i = 0; i < bobs.size(); ++i) EXPECT_EQ(tickets.redeem(bobs[i], "t1", t0).has_value(), i >= 3) << i;
  // Another user's flood takes none of hers.
  EXPECT_EQ(tickets.redeem(alices, "t1", t0), "alice");
}

TEST(DownloadTickets, TheSweepForgetsOnlyTicketsPastTheirTime) {
  DownloadTickets tickets;
  const std::string old_one = tickets.issue("t1", "bob", t0);
  const std::string new_one = tickets.issue("t2", "bob", t0 + 30s);
  // At t0 + kLifetime the ticket issued at t0 has reached its time and is swept, while the one
  // issued 30s later is kept.
  tickets.sweep(t0 + DownloadTickets::kLifetime);
  EXPECT_EQ(tickets.size(), 1u);
  EXPECT_FALSE(tickets.redeem(old_one, "t1", t0));
  EXPECT_EQ(tickets.redeem(new_one, "t2", t0 + 31s), "bob");
}
