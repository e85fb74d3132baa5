// One HTTP/1.1 connection: reads a request head, applies the route's body limit, reads the body, answers
// (CORS, preflight, API key of the hosted origin), and hands WebSocket upgrades to the realtime service.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/listener.hpp"
#include "http/router.hpp"

namespace velmor {
class App;
}

namespace velmor::http {

class HttpSession : public WaitingConnections::Member, public std::enable_shared_from_this<HttpSession> {
 public:
  // A refusing session stands for a client that arrived while the server holds its connection limit: it
  // reads the request head (briefly) and answers 503 with Retry-After, upgrades included, then closes.
  enum class Mode { Serve, Refuse };
  HttpSession(boost::asio::ip::tcp::socket&& socket, App& app, int origins, Mode mode = Mode::Serve);
  ~HttpSession();
  // The folder of temporary request bodies ("<data-dir>/tmp"); created, and emptied of bodies a stop left
  // behind, at start.
  static std::filesystem::path prepare_body_dir(const std::filesystem::path& data_dir);
  void run();
  // Closes the connection if it still waits for a request head (see WaitingConnections).
  void make_room() override;

  // A request head must arrive whole within this time of its first byte; an idle connection (nothing of
  // the next head yet) waits up to kIdleTimeout.
  static constexpr std::chrono::seconds kHeadTimeout{10};
  static constexpr std::chrono::seconds kIdleTimeout{60};

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;
  using FileParser = boost::beast::http::request_parser<boost::beast::http::file_body>;
  void do_read();
  void on_first_bytes(boost::beast::error_code ec, std::size_t n);
  void read_head();
  void stop_waiting();
  void on_header(boost::beast::error_code ec, std::size_t);
  void on_read(boost::beast::error_code ec, std::size_t);
  void start_body_file(std::size_t limit);
  void read_body_file();
  void on_body_file(boost::beast::error_code ec, std::size_t);
  void discard_body_file();
  void shrink_buffer();
  // Runs `next` at once, or once "100 Continue" is written when the client asked for it (Expect).
  void continue_then(std::function<void()> next);
  void answer();
  void answer_request();
  void send_response(Response r);
  void send_error(unsigned status, const std::string& message, bool close,
                  const std::vector<std::pair<std::string, std::string>>& headers = {});
  template <class Body>
  void write(boost::beast::http::response<Body>&& res);
  void on_write(bool close, boost::beast::error_code ec, std::size_t);
  void do_drain();
  void stream(boost::beast::http::response<boost::beast::http::empty_body>&& head, StreamProducer producer);
  class Chunked;

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  App& app_;
  int origins_;
  std::optional<Parser> parser_;
  // A body that goes to a temporary file: the parser (converted from parser_ after the head), the head as
  // the handlers see it, and the file, removed when the request ends or the connection goes away.
  std::optional<FileParser> file_parser_;
  std::optional<RawRequest> file_head_;
  std::filesystem::path body_file_;
  std::chrono::steady_clock::time_point body_deadline_armed_{};
  std::shared_ptr<void> res_;
  std::shared_ptr<std::array<char, 16384>> drain_;
  std::size_t drained_ = 0;
  Mode mode_;
  std::uint64_t waiting_id_ = 0;  // in app.waiting while a request head is awaited
  std::shared_ptr<void> slot_;  // this connection's place under the server's connection limit (or of refusals)
};

}  // namespace velmor::http
