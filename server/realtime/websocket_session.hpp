// One realtime connection ("/realtime/v1/websocket", vsn 1.0.0): reads client pushes, answers every push that
// carries a ref, and writes the frames the hub hands it through a bounded queue on its strand. A connection
// whose queue overflows while its socket takes nothing (a subscriber far behind) is dropped; the client
// reconnects and rejoins.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>
#include <memory>
#include <string>

#include "auth/token_service.hpp"
#include "realtime/hub.hpp"

namespace velmor::realtime {

struct RealtimeContext {
  Hub& hub;
  Visibility& visibility;
  auth::TokenService& tokens;
  std::size_t max_message = 1 << 20;
  std::size_t queue_limit = 1024;
  std::size_t max_presence_bytes = 4096;  // one tracked presence object, as JSON text
};
class WebsocketSession : public Peer, public std::enable_shared_from_this<WebsocketSession> {
 public:
  WebsocketSession(boost::asio::ip::tcp::socket&& socket, RealtimeContext& ctx);
  ~WebsocketSession() override;

  void run(boost::beast::http::request<boost::beast::http::string_body> upgrade);
  // Registers the connection with the hub (done once the handshake succeeded).
  void attach();
  // Handles one text frame of the client (the fuzz target drives this directly).
  void handle_text(const std::string& text);

  // Keeps the connection's place under the server's connection limit for as long as it lives.
  void hold(std::shared_ptr<void> slot) { slot_ = std::move(slot); }

  void deliver(std::shared_ptr<const std::string> frame) override;
  void deliver_many(std::vector<std::shared_ptr<const std::string>> frames) override;
  void shut() override;

 private:
  void on_accept(boost::beast::error_code ec);
  void do_read();
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void handle(const std::string& text);
  void handle_join(const std::string& topic, const nlohmann::json& payload, const nlohmann::json& ref,
                   const nlohmann::json& join_ref);
  void drain_inbox();                                     // on the strand
  void queue(std::shared_ptr<const std::string> frame);  // on the strand
  bool overflowing() const;                              // on the strand
  void queue_text(std::string frame) { queue(std::make_shared<const std::string>(std::move(frame))); }
  void do_write();
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  void finish();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  RealtimeContext& ctx_;
  std::uint64_t conn_id_ = 0;
  std::deque<std::shared_ptr<const std::string>> queue_;
  // Frames handed over by other threads, moved to queue_ by one strand pass however many arrive meanwhile.
  std::mutex inbox_mutex_;
  std::vector<std::shared_ptr<const std::string>> inbox_;
  bool inbox_posted_ = false;
  std::chrono::steady_clock::time_point write_started_{};
  std::shared_ptr<const std::string> inflight_;  // the frame being written
  bool writing_ = false;
  bool finished_ = false;
  std::shared_ptr<void> slot_;
};

}  // namespace velmor::realtime
