#include "http/listener.hpp"

#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <iostream>

#include "app.hpp"
#include "http/http_session.hpp"

namespace velmor::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr std::size_t kMaxRefusals = 64;
}  // namespace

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
      if (self->app_.connections.open() >= self->app_.config.max_connections) {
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
