// One realtime connection ("/realtime/v1/websocket", vsn 1.0.0): reads client pushes, answers every push that
// carries a ref, and writes the frames the hub hands it through a queue on its strand, bounded in frames and
// in bytes, and by the bytes queued over all connections (SendBudget). A connection whose queue overflows
// while its socket takes nothing (a subscriber far behind, or one that never reads) is dropped: its socket
// is closed, and the client reconnects and rejoins.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>
#include <memory>
#include <string>

#include "auth/token_service.hpp"
#include "realtime/hub.hpp"
#include "realtime/send_budget.hpp"

namespace velmor::realtime {

struct RealtimeContext {
  Hub& hub;
  Visibility& visibility;
  auth::TokenService& tokens;
  std::size_t max_message = 1 << 20;
  std::size_t queue_limit = 1024;
  std::size_t max_presence_bytes = 4096;  // one tracked presence object, as JSON text
  std::size_t queue_bytes_limit = 4u << 20;  // bytes queued on one connection (see overflowing())
  SendBudget* budget = nullptr;              // the bytes queued on all connections (none: unbounded)
};
class WebsocketSession : public Peer,
                         public SendBudget::Member,
                         public std::enable_shared_from_this<WebsocketSession> {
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

  void deliver(FramePtr frame) override;
  void deliver_many(std::vector<FramePtr> frames) override;
  void shut() override;

  std::size_t queued_bytes() const override { return queued_bytes_.load(); }
  std::int64_t write_age_ns() const override;
  bool stalled() const { return write_age_ns() > SendBudget::kStallNs; }
  void drop_for_memory() override;

 private:
  void on_accept(boost::beast::error_code ec);
  void do_read();
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void handle(const std::string& text);
  void handle_join(const std::string& topic, const nlohmann::json& payload, const nlohmann::json& ref,
                   const nlohmann::json& join_ref);
  void drain_inbox();                                     // on the strand
  void queue(FramePtr frame);                            // on the strand
  bool overflowing(std::size_t more) const;              // on the strand
  void drop(const char* why);                            // on the strand: closes the socket, frees the queue
  void charge(std::size_t bytes);
  void release(std::size_t bytes);
  void queue_text(std::string frame) { queue(frame_of(std::move(frame))); }
  void do_write();
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  void finish();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  RealtimeContext& ctx_;
  std::uint64_t conn_id_ = 0;
  std::deque<FramePtr> queue_;
  // Frames handed over by other threads, moved to queue_ by one strand pass however many arrive meanwhile.
  std::mutex inbox_mutex_;
  std::vector<FramePtr> inbox_;
  bool inbox_posted_ = false;
  // When the frame being written was handed to the socket (steady clock, ns), 0 while nothing is written.
  std::atomic<std::int64_t> write_started_{0};
  std::atomic<std::size_t> queued_bytes_{0};  // the queue and the frame being written
  std::uint64_t budget_id_ = 0;
  FramePtr inflight_;  // the frame being written
  bool writing_ = false;
  bool finished_ = false;
  std::shared_ptr<void> slot_;
};

}  // namespace velmor::realtime
