// Accepts connections on one address and starts an HttpSession for each, on its own strand.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

namespace velmor {
class App;
}

namespace velmor::http {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // origins: a mask of http::Origin values this address serves. Throws when the address cannot be bound.
  Listener(boost::asio::io_context& ioc, const boost::asio::ip::tcp::endpoint& endpoint, App& app, int origins);
  void run();
  void stop();
  boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

 private:
  void do_accept();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  App& app_;
  int origins_;
};

}  // namespace velmor::http
