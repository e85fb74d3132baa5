// Accepts connections on one address and starts an HttpSession for each, on its own strand. Near the
// connection limit each newcomer closes a connection that waits idle; at the limit, one that waits idle or
// sends its request head far too slowly, and the newcomer is served. When every connection is at work the
// server keeps serving them and answers newcomers 503 at once (Retry-After); only when many refusals are
// still under way at the same time does it stop accepting for a moment (they wait in the listen queue). Accept errors (e.g. out of file handles) pause
// accepting briefly and are logged once per burst.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace velmor {
class App;
}

namespace velmor::http {

// The connections that wait for a request head: idle ones (kept alive between requests, or new, with nothing
// sent yet) and those whose head has begun to arrive. Near the connection limit they make room for
// newcomers: the longest idle first, then heads that have been arriving for a while (a client sending a byte
// a second), oldest first.
class WaitingConnections {
 public:
  // What the registry needs of a connection: to be closed (on its own strand, asynchronously).
  class Member {
   public:
    virtual ~Member() = default;
    virtual void make_room() = 0;
  };
  using Clock = std::chrono::steady_clock;
  // A head that began this long ago may be closed for a newcomer; a younger one is a client at work.
  static constexpr std::chrono::seconds kSlowHead{1};

  // Enters (or moves) the connection `id` (0: a new entry; the id is returned) as idle or with its head
  // begun. Leaving with id 0 does nothing.
  std::uint64_t enter(std::uint64_t id, std::weak_ptr<Member> member, bool head_begun);
  void leave(std::uint64_t id);
  // Closes one connection to make room: the longest idle, else (unless `idle_only`) the oldest head begun
  // more than kSlowHead ago. False when there is none.
  bool make_room(bool idle_only, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    std::weak_ptr<Member> member;
    bool head_begun;
    Clock::time_point since;
  };
  using Order = std::map<std::pair<Clock::time_point, std::uint64_t>, std::weak_ptr<Member>>;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  Order idle_, heads_;  // by the time they began waiting
  std::uint64_t next_id_ = 1;
};

// Counts the open connections of the whole server; a slot is held by each connection for its lifetime.
class ConnectionCounter {
 public:
  std::size_t open() const { return open_.load(); }
  // Released when the last copy goes away.
  std::shared_ptr<void> slot();

 private:
  std::atomic<std::size_t> open_{0};
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // origins: a mask of http::Origin values this address serves. Throws when the address cannot be bound.
  Listener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint, App& app, int origins);
  void run();
  void stop();
  boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

 private:
  void do_accept();
  void pause(std::chrono::milliseconds delay);

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer timer_;
  App& app_;
  int origins_;
  std::chrono::steady_clock::time_point last_error_log_{};
  std::uint64_t unlogged_errors_ = 0;
  bool at_limit_logged_ = false;
};

}  // namespace velmor::http
