// Accepts connections on one address and starts an HttpSession for each, on its own strand. While the
// server holds its connection limit it keeps serving the connections it has and answers newcomers 503 at
// once (Retry-After); only when many refusals are still under way at the same time does it stop
// accepting for a moment (they wait in the listen queue). Accept errors (e.g. out of file handles) pause
// accepting briefly and are logged once per burst.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace velmor {
class App;
}

namespace velmor::http {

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
