#include "http/listener.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <algorithm>
#include <iostream>

#include "app.hpp"
#include "http/http_session.hpp"

namespace velmor::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr std::size_t kMaxRefusals = 64;
}  // namespace

std::uint64_t WaitingConnections::enter(std::uint64_t id, std::weak_ptr<Member> member, bool head_begun) {
  std::lock_guard lock(mutex_);
  auto now = Clock::now();
  auto it = entries_.find(id);
  if (it != entries_.end()) {
    (it->second.head_begun ? heads_ : idle_).erase({it->second.since, id});
    it->second = Entry{std::move(member), head_begun, now};
  } else {
    id = next_id_++;
    it = entries_.emplace(id, Entry{std::move(member), head_begun, now}).first;
  }
  (head_begun ? heads_ : idle_).emplace(std::make_pair(now, id), it->second.member);
  return id;
}

void WaitingConnections::leave(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  (it->second.head_begun ? heads_ : idle_).erase({it->second.since, id});
  entries_.erase(it);
}

bool WaitingConnections::make_room(bool idle_only, Clock::time_point now) {
  std::shared_ptr<Member> chosen;
  {
    std::lock_guard lock(mutex_);
    auto take = [&](Order& order, Order::iterator it) {
      chosen = it->second.lock();
      entries_.erase(it->first.second);
      order.erase(it);
    };
    while (!chosen && !idle_.empty()) take(idle_, idle_.begin());
    while (!chosen && !idle_only && !heads_.empty() && heads_.begin()->first.first + kSlowHead <= now)
      take(heads_, heads_.begin());
  }
  if (!chosen) return false;
  chosen->make_room();
  return true;
}

std::shared_ptr<void> ConnectionCounter::slot() {
  ++open_;
  return std::shared_ptr<void>(this, [](ConnectionCounter* c) { --c->open_; });
}

Listener::Listener(net::io_context& ioc, const tcp::endpoint& endpoint, App& app, int origins)
    : ioc_(ioc), acceptor_(net::make_strand(ioc)), timer_(acceptor_.get_executor()), app_(app), origins_(origins) {
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void Listener::run() { do_accept(); }

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
    self->timer_.cancel();
  });
}

void Listener::pause(std::chrono::milliseconds delay) {
  timer_.expires_after(delay);
  timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || !self->acceptor_.is_open()) return;
    self->do_accept();
  });
}

void Listener::do_accept() {
  // Refusals in progress are bounded too, so that a flood cannot turn them into a file handle each.
  if (app_.connections.open() >= app_.config.max_connections && app_.refusals.open() >= kMaxRefusals)
    return pause(std::chrono::milliseconds(20));
  acceptor_.async_accept(net::make_strand(ioc_), [self = shared_from_this()](boost::beast::error_code ec,
                                                                             tcp::socket socket) {
    if (ec == net::error::operation_aborted || !self->acceptor_.is_open()) return;
    if (!ec) {
      // Replies and realtime frames are small and latency-bound: send them without waiting for acks.
      boost::system::error_code opt_ec;
      socket.set_option(tcp::no_delay(true), opt_ec);
      auto mode = HttpSession::Mode::Serve;
      // Near the limit a connection that waits idle makes room (it is closed as it is: the client's next
      // request opens another); at the limit also one whose head has been arriving far too slowly. The
      // newcomer is served meanwhile.
      std::size_t open = self->app_.connections.open(), cap = self->app_.config.max_connections;
      bool near = open + std::max<std::size_t>(1, cap / 16) > cap;
      bool made_room = near && self->app_.waiting.make_room(open < cap);
      if (open >= cap && !made_room) {
        mode = HttpSession::Mode::Refuse;
        if (!self->at_limit_logged_) {
          std::cerr << "Connection limit reached (" << self->app_.config.max_connections
                    << " open); new connections are refused with 503 until some close" << std::endl;
          self->at_limit_logged_ = true;
        }
      } else {
        self->at_limit_logged_ = false;
      }
      std::make_shared<HttpSession>(std::move(socket), self->app_, self->origins_, mode)->run();
      return self->do_accept();
    }
    // Out of file handles and the like: wait a little instead of spinning, and log once per burst.
    auto now = std::chrono::steady_clock::now();
    if (now - self->last_error_log_ >= std::chrono::seconds(10)) {
      std::cerr << "accept failed: " << ec.message();
      if (self->unlogged_errors_ > 0) std::cerr << " (" << self->unlogged_errors_ << " more since the last report)";
      std::cerr << std::endl;
      self->last_error_log_ = now;
      self->unlogged_errors_ = 0;
    } else {
      ++self->unlogged_errors_;
    }
    self->pause(std::chrono::milliseconds(100));
  });
}

}  // namespace velmor::http
