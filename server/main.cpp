// velmor-server: the local backend server and hosted realtime project of Velmor Messenger.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <sys/stat.h>

#include <iostream>
#include <thread>
#include <vector>

#include "app.hpp"
#include "http/listener.hpp"

int main(int argc, char** argv) {
  using namespace velmor;
  namespace net = boost::asio;
  Config config;
  std::string error;
  if (!parse_args(argc, argv, config, error)) {
    if (error == "help") {
      std::cout << usage();
      return 0;
    }
    std::cerr << "velmor-server: " << error << "\n" << usage();
    return 2;
  }
  // Everything the server creates (database, uploads, request bodies) is for its owner only.
  ::umask(077);
  int threads = config.threads > 0 ? config.threads : std::max(2u, std::thread::hardware_concurrency());
  try {
    App app(config);
    net::io_context ioc(threads);
    // Installed before the addresses are printed: whoever reads them may stop the server right away.
    net::signal_set signals(ioc, SIGINT, SIGTERM);
    net::steady_timer grace(ioc);
    auto address = net::ip::make_address(config.host);
    std::vector<std::shared_ptr<http::Listener>> listeners;
    const int api = static_cast<int>(http::Origin::Api), hosted = static_cast<int>(http::Origin::Hosted);
    auto scheme_host = [&](unsigned short port) {
      std::string h = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
      return "http://" + h + ":" + std::to_string(port);
    };
    // Stored addresses (uploads, media) name the API's own origin, once its port is known.
    auto set_public_url = [&](unsigned short port) {
      if (app.config.public_url.empty()) app.config.public_url = listening_url(config.host, port);
    };
    if (config.single_listener) {
      auto l = std::make_shared<http::Listener>(ioc, net::ip::tcp::endpoint(address, config.api_port), app,
                                                api | hosted);
      listeners.push_back(l);
      auto port = l->local_endpoint().port();
      set_public_url(port);
      std::cout << "api listening on " << scheme_host(port) << "\n"
                << "hosted listening on " << scheme_host(port) << std::endl;
    } else {
      auto a = std::make_shared<http::Listener>(ioc, net::ip::tcp::endpoint(address, config.api_port), app, api);
      auto h = std::make_shared<http::Listener>(ioc, net::ip::tcp::endpoint(address, config.hosted_port), app,
                                                hosted);
      listeners = {a, h};
      set_public_url(a->local_endpoint().port());
      std::cout << "api listening on " << scheme_host(a->local_endpoint().port()) << "\n"
                << "hosted listening on " << scheme_host(h->local_endpoint().port()) << std::endl;
    }
    for (auto& l : listeners) l->run();

    signals.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      std::cout << "shutting down" << std::endl;
      for (auto& l : listeners) l->stop();
      app.hub->shutdown();
      grace.expires_after(std::chrono::milliseconds(500));
      grace.async_wait([&](const boost::system::error_code&) { ioc.stop(); });
    });

    // The last wall: an exception that escapes a handler is logged and the thread goes back to serving.
    auto serve = [&ioc] {
      for (;;) {
        try {
          ioc.run();
          return;
        } catch (const std::exception& e) {
          std::cerr << "Unhandled error in a connection: " << e.what() << std::endl;
        } catch (...) {
          std::cerr << "Unhandled error in a connection" << std::endl;
        }
      }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(serve);
    serve();
    for (auto& t : pool) t.join();
    // Queued writes finish (their replies go nowhere now) before the I/O context goes away.
    app.db->stop_writer();
  } catch (const std::exception& e) {
    std::cerr << "velmor-server: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
