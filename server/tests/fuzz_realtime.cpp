// libFuzzer target for the realtime frame handler: each input is a sequence of text frames (one per line)
// handed to a fresh connection of a signed-in server; "@T" becomes a valid access token and "@C" the id of
// a conversation of that user, so joins, presence, broadcasts and token renewals get past the checks.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& world = velmor::fuzz::World::get();
  static boost::asio::io_context ioc;
  std::string input = world.expand(std::string(reinterpret_cast<const char*>(data), size));
  {
    auto session = std::make_shared<velmor::realtime::WebsocketSession>(boost::asio::ip::tcp::socket(ioc),
                                                                      *world.app->realtime);
    session->attach();
    std::size_t start = 0;
    while (start <= input.size()) {
      auto end = input.find('\n', start);
      if (end == std::string::npos) end = input.size();
      session->handle_text(input.substr(start, end - start));
      start = end + 1;
    }
    session->shut();
  }
  // Runs the queued writes (they fail on the unconnected socket) so that nothing piles up between inputs.
  ioc.restart();
  ioc.poll();
  return 0;
}
