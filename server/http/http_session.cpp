#include "http/http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <system_error>

#include "app.hpp"
#include "realtime/websocket_session.hpp"
#include "util/text.hpp"

namespace velmor::http {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;

namespace {
constexpr std::size_t kMaxAnyBody = 256ull * 1024 * 1024;  // upper bound before the route's own limit applies

bool is_hosted_path(const std::string& path) {
  return path.rfind("/auth/v1/", 0) == 0 || path.rfind("/realtime/v1/", 0) == 0;
}

constexpr const char* kBodyExtension = ".body";
// Room the read buffer keeps free while a body goes to a file (Beast's parser reads up to 64 KiB a time).
constexpr std::size_t kBodyPiece = 64 * 1024;
// Pieces of a file sent from disk.
constexpr std::size_t kFilePiece = 256 * 1024;

// A file sent from disk in large pieces: read into a buffer of kFilePiece and written from there (Beast's
// own file body reads 4 KiB a time).
struct LargeFileBody {
  using value_type = bhttp::file_body::value_type;
  static std::uint64_t size(const value_type& body) { return body.size(); }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(beast::error_code& ec) {
      remain_ = body_.size();
      buf_ = std::make_unique<char[]>(static_cast<std::size_t>(std::min<std::uint64_t>(remain_, kFilePiece)) + 1);
      ec = {};
    }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, kFilePiece));
      if (n == 0) {
        ec = {};
        return boost::none;
      }
      std::size_t got = body_.file().read(buf_.get(), n, ec);
      if (ec) return boost::none;
      if (got == 0) {
        ec = bhttp::error::short_read;  // the file became shorter than its announced length
        return boost::none;
      }
      remain_ -= got;
      return {{const_buffers_type(buf_.get(), got), remain_ > 0}};
    }

   private:
    value_type& body_;
    std::uint64_t remain_ = 0;
    std::unique_ptr<char[]> buf_;
  };
};
}  // namespace

HttpSession::HttpSession(net::ip::tcp::socket&& socket, App& app, int origins, Mode mode)
    : stream_(std::move(socket)),
      app_(app),
      origins_(origins),
      mode_(mode),
      slot_(mode == Mode::Serve ? app.connections.slot() : app.refusals.slot()) {}

namespace {
// Errors of the request parser: the client sent something that is not HTTP/1.1 as we read it.
bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
         ec != bhttp::error::need_more && ec != bhttp::error::need_buffer;
}
bool is_disk_full(const beast::error_code& ec) {
  return ec == beast::errc::no_space_on_device || ec == beast::errc::file_too_large;
}
}  // namespace


HttpSession::~HttpSession() {
  stop_waiting();
  discard_body_file();
}

std::filesystem::path HttpSession::prepare_body_dir(const std::filesystem::path& data_dir) {
  auto dir = data_dir / "tmp";
  std::filesystem::create_directories(dir);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == kBodyExtension) std::filesystem::remove(entry.path(), ec);
  return dir;
}

void HttpSession::discard_body_file() {
  file_parser_.reset();  // closes the file
  if (!body_file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(body_file_, ec);
    body_file_.clear();
  }
}

void HttpSession::run() {
  net::dispatch(stream_.get_executor(), beast::bind_front_handler(&HttpSession::do_read, shared_from_this()));
}

void HttpSession::do_read() {
  discard_body_file();
  file_head_.reset();
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(app_.config.max_header));
  parser_->body_limit(kMaxAnyBody);
  if (mode_ == Mode::Refuse) {
    // A refused client gets its answer as soon as its request head is in; one that sends nothing is dropped.
    stream_.expires_after(std::chrono::seconds(5));
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
    return;
  }
  // Bytes of the next request already read (a pipelined request): its head has begun.
  if (buffer_.size() > 0) return read_head();
  // Idle until the first byte of the next head; near the connection limit an idle connection is the first
  // to make room.
  waiting_id_ = app_.waiting.enter(waiting_id_, weak_from_this(), false);
  stream_.expires_after(kIdleTimeout);
  stream_.async_read_some(buffer_.prepare(4096),
                          beast::bind_front_handler(&HttpSession::on_first_bytes, shared_from_this()));
}

void HttpSession::on_first_bytes(beast::error_code ec, std::size_t n) {
  buffer_.commit(n);
  if (ec) {
    stop_waiting();
    if (ec == net::error::eof) {
      beast::error_code ignored;
      stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
    return;
  }
  read_head();
}

// The whole head within kHeadTimeout of its first byte, however slowly it trickles in.
void HttpSession::read_head() {
  waiting_id_ = app_.waiting.enter(waiting_id_, weak_from_this(), true);
  stream_.expires_after(kHeadTimeout);
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
}

void HttpSession::stop_waiting() {
  if (waiting_id_ == 0) return;
  app_.waiting.leave(waiting_id_);
  waiting_id_ = 0;
}

void HttpSession::make_room() {
  net::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->waiting_id_ == 0) return;  // its head has arrived meanwhile: it is at work
    self->waiting_id_ = 0;               // the registry has let it go already
    beast::error_code ignored;
    self->stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    self->stream_.socket().close(ignored);
  });
}

void HttpSession::on_header(beast::error_code ec, std::size_t) {
  stop_waiting();
  if (ec == bhttp::error::end_of_stream || ec == net::error::eof) {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    return;
  }
  if (ec == bhttp::error::header_limit) return send_error(431, "Request header fields too large", true);
  if (ec == bhttp::error::body_limit) return send_error(413, "Request body too large", true);
  if (is_parse_error(ec)) return send_error(400, "Bad request: " + ec.message(), true);
  if (ec) return;
  if (mode_ == Mode::Refuse)
    return send_error(503, kServerBusy, true, {{"Retry-After", std::to_string(kBusyRetrySeconds)}});
  auto& req = parser_->get();
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));

  if (beast::websocket::is_upgrade(req)) {
    if (!(origins_ & static_cast<int>(Origin::Hosted)) || path != "/realtime/v1/websocket")
      return send_error(404, "Not found: " + path, true);
    auto query = parse_query(target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1));
    auto key = query.find("apikey");
    if (key == query.end() || !util::constant_time_equal(key->second, app_.config.anon_key))
      return send_error(401, "Invalid API key", true);
    if (query.count("vsn") && query["vsn"] != "1.0.0") return send_error(400, "Unsupported vsn (only 1.0.0)", true);
    stream_.expires_never();
    auto ws = std::make_shared<realtime::WebsocketSession>(stream_.release_socket(), *app_.realtime);
    ws->hold(slot_);
    ws->run(parser_->release());
    return;
  }

  auto options = app_.router.options_for(req.method(), path, origins_);
  if (auto len = parser_->content_length(); len && *len > options.max_body)
    return send_error(413, "Request body too large (limit " + std::to_string(options.max_body) + " bytes)", true);
  parser_->body_limit(options.max_body);
  bool to_file = options.body_to_file && req.method() != bhttp::verb::options;
  if (parser_->is_done()) return to_file ? start_body_file(options.max_body) : answer();
  // A client that waits for "100 Continue" before its body (curl, for large bodies) is told to go on,
  // now that the head passed its checks.
  continue_then([self = shared_from_this(), to_file, limit = options.max_body] {
    if (to_file) return self->start_body_file(limit);
    bhttp::async_read(self->stream_, self->buffer_, *self->parser_,
                      beast::bind_front_handler(&HttpSession::on_read, self));
  });
}

void HttpSession::continue_then(std::function<void()> next) {
  const auto& req = parser_->get();
  auto expect = req.find(bhttp::field::expect);
  if (expect == req.end() || !beast::iequals(expect->value(), "100-continue") || req.version() < 11) return next();
  auto res = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, req.version());
  bhttp::async_write(stream_, *res, [res, next = std::move(next)](beast::error_code ec, std::size_t) {
    if (!ec) next();
  });
}

void HttpSession::on_read(beast::error_code ec, std::size_t) {
  if (ec == bhttp::error::body_limit) return send_error(413, "Request body too large", true);
  if (is_parse_error(ec)) return send_error(400, "Bad request: " + ec.message(), true);
  if (ec) return;
  answer();
}

// Continues a request whose route takes its body as a file: the header parser becomes a file parser that
// writes what arrives into "<data-dir>/tmp/<random>.body"; the route's limit still gives 413.
void HttpSession::start_body_file(std::size_t limit) {
  bool empty = parser_->is_done();
  std::error_code fs_ec;
  auto dir = app_.config.data_dir / "tmp";
  std::filesystem::create_directories(dir, fs_ec);
  body_file_ = dir / (util::random_token(16) + kBodyExtension);
  body_deadline_armed_ = {};
  file_head_.emplace(parser_->get().base());
  beast::error_code ec;
  if (empty) {
    bhttp::file_body::value_type f;
    f.open(body_file_.c_str(), beast::file_mode::write_new, ec);
  } else {
    file_parser_.emplace(std::move(*parser_));
    file_parser_->body_limit(limit);
    file_parser_->get().body().open(body_file_.c_str(), beast::file_mode::write_new, ec);
  }
  if (ec && is_disk_full(ec)) {
    report_disk_full();
    discard_body_file();
    return send_error(507, kDiskFull, true);
  }
  if (ec) {
    std::cerr << "Cannot create a request body file: " << ec.message() << std::endl;
    discard_body_file();
    return send_error(500, "Internal server error", true);
  }
  if (empty) return answer();
  read_body_file();
}

void HttpSession::read_body_file() {
  // The body is read in large pieces (the parser reads as much as the buffer's free room, up to 64 KiB a
  // time), each written to the file as it comes. The time limit is of the progress: a stall of 60 s ends
  // the upload, while a large one may take as long as it needs. It is armed again once a second at most,
  // not for every piece.
  auto now = std::chrono::steady_clock::now();
  if (now - body_deadline_armed_ >= std::chrono::seconds(1)) {
    stream_.expires_after(std::chrono::seconds(61));
    body_deadline_armed_ = now;
  }
  if (buffer_.capacity() - buffer_.size() < kBodyPiece) buffer_.reserve(buffer_.size() + kBodyPiece);
  bhttp::async_read_some(stream_, buffer_, *file_parser_,
                         beast::bind_front_handler(&HttpSession::on_body_file, shared_from_this()));
}

void HttpSession::on_body_file(beast::error_code ec, std::size_t) {
  if (ec == bhttp::error::body_limit) {
    discard_body_file();
    return send_error(413, "Request body too large", true);
  }
  if (is_parse_error(ec)) {
    discard_body_file();
    return send_error(400, "Bad request: " + ec.message(), true);
  }
  if (is_disk_full(ec)) {
    report_disk_full();
    discard_body_file();
    return send_error(507, kDiskFull, true);
  }
  if (ec) return discard_body_file();
  if (!file_parser_->is_done()) return read_body_file();
  file_parser_->get().body().close();
  shrink_buffer();
  answer();
}

void HttpSession::shrink_buffer() {
  // The large room of a body is not kept for the requests that follow on this connection.
  if (buffer_.capacity() > 2 * kBodyPiece) buffer_.shrink_to_fit();
}

void HttpSession::send_error(unsigned status, const std::string& message, bool close,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string path;
  std::string origin;
  unsigned version = 11;
  if (file_head_ || parser_) {
    const auto& req = file_head_ ? static_cast<const bhttp::request_header<>&>(*file_head_) : parser_->get().base();
    std::string target(req.target());
    path = target.substr(0, target.find('?'));
    if (auto it = req.find(bhttp::field::origin); it != req.end()) origin = std::string(it->value());
    version = req.version() ? req.version() : 11;
  }
  Response r = error_response(style_for_path(path), status, message);
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(status), version};
  res.set(bhttp::field::server, "velmor-server");
  res.set(bhttp::field::content_type, r.content_type);
  for (const auto& [name, value] : headers) res.set(name, value);
  app_.cors.apply(origin, res, false);
  res.body() = std::move(r.body);
  res.keep_alive(!close);
  res.prepare_payload();
  write(std::move(res));
}

void HttpSession::answer() {
  // Whatever escapes one request ends this connection with a 500, never the process.
  try {
    answer_request();
  } catch (const std::exception& e) {
    std::cerr << "Request failed: " << e.what() << std::endl;
    discard_body_file();
    send_error(500, "Internal server error", true);
  }
}

void HttpSession::answer_request() {
  const RawRequest& req = file_head_ ? *file_head_ : parser_->get();
  std::string target(req.target());
  auto q = target.find('?');
  Request request(req, target.substr(0, q), parse_query(q == std::string::npos ? "" : target.substr(q + 1)));
  request.body_file = body_file_;
  beast::error_code remote_ec;
  auto remote = stream_.socket().remote_endpoint(remote_ec);
  if (!remote_ec) request.remote = remote.address().to_string();
  std::string origin;
  if (auto it = req.find(bhttp::field::origin); it != req.end()) origin = std::string(it->value());

  bhttp::response<bhttp::string_body> res;
  res.version(req.version());
  res.set(bhttp::field::server, "velmor-server");
  if (req.method() == bhttp::verb::options) {
    bool allowed = !origin.empty() && app_.cors.allowed(origin);
    res.result(allowed ? bhttp::status::no_content : bhttp::status::forbidden);
    app_.cors.apply(origin, res, true);
  } else {
    Response r;
    if (is_hosted_path(request.path) && (origins_ & static_cast<int>(Origin::Hosted))) {
      std::string key = request.header("apikey");
      if (key.empty() && request.query.count("apikey")) key = request.query["apikey"];
      if (!util::constant_time_equal(key, app_.config.anon_key))
        r = error_response(ErrorStyle::Hosted, 401, "Invalid API key", "invalid_api_key");
      else
        r = app_.router.dispatch(request, origins_);
    } else {
      r = app_.router.dispatch(request, origins_);
    }
    // The body's file is gone before the reply leaves, whatever the handler did with it.
    discard_body_file();
    if (r.deferred) {
      // The reply is produced elsewhere (e.g. on the password threads); it is sent on this connection's
      // strand when it arrives. The request head stays in the parser until then.
      auto deferred = std::move(r.deferred);
      deferred([self = shared_from_this()](Response&& later) {
        net::post(self->stream_.get_executor(), [self, later = std::move(later)]() mutable {
          try {
            self->send_response(std::move(later));
          } catch (const std::exception& e) {
            std::cerr << "Request failed: " << e.what() << std::endl;
            self->send_error(500, "Internal server error", true);
          }
        });
      });
      return;
    }
    send_response(std::move(r));
    return;
  }
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  write(std::move(res));
}

void HttpSession::send_response(Response r) {
  const RawRequest& req = file_head_ ? *file_head_ : parser_->get();
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  std::string origin;
  if (auto it = req.find(bhttp::field::origin); it != req.end()) origin = std::string(it->value());
  bhttp::response<bhttp::string_body> res;
  res.version(req.version());
  res.set(bhttp::field::server, "velmor-server");
  {
    res.result(static_cast<bhttp::status>(r.status));
    if (!r.content_type.empty()) res.set(bhttp::field::content_type, r.content_type);
    for (auto& [k, v] : r.headers) res.set(k, v);
    app_.cors.apply(origin, res, false);
    if (r.stream && req.method() != bhttp::verb::head) {
      bhttp::response<bhttp::empty_body> head{res.result(), res.version()};
      for (const auto& field : res) head.set(field.name_string(), field.value());
      head.keep_alive(req.keep_alive());
      head.chunked(true);
      return stream(std::move(head), std::move(r.stream));
    }
    if (r.file && req.method() != bhttp::verb::head) {
      bhttp::response<LargeFileBody> fres{res.result(), res.version()};
      for (const auto& field : res) fres.set(field.name_string(), field.value());
      beast::error_code ec;
      fres.body().open(r.file->c_str(), beast::file_mode::scan, ec);
      if (ec) {
        Response nf = error_response(style_for_path(path), 404, "File not found", "not_found");
        res.result(bhttp::status::not_found);
        res.erase(bhttp::field::content_disposition);
        res.erase(bhttp::field::cache_control);
        res.set(bhttp::field::content_type, nf.content_type);
        res.body() = std::move(nf.body);
      } else {
        fres.keep_alive(req.keep_alive());
        fres.prepare_payload();
        return write(std::move(fres));
      }
    } else if (req.method() != bhttp::verb::head) {
      res.body() = std::move(r.body);
    }
  }
  res.keep_alive(req.keep_alive());
  res.prepare_payload();
  write(std::move(res));
}

// Writes a chunked body fed by a producer on any thread; every socket operation runs on the session's strand.
class HttpSession::Chunked : public StreamWriter, public std::enable_shared_from_this<HttpSession::Chunked> {
 public:
  Chunked(std::shared_ptr<HttpSession> s, bool keep_alive) : s_(std::move(s)), keep_alive_(keep_alive) {}

  void write(std::string chunk) override {
    if (chunk.empty()) return;
    net::post(s_->stream_.get_executor(), [self = shared_from_this(), c = std::make_shared<std::string>(std::move(chunk))] {
      if (self->finished_ || self->closed_) return;
      self->queue_.push_back(c);
      self->pump();
    });
  }
  void finish() override {
    net::post(s_->stream_.get_executor(), [self = shared_from_this()] {
      self->finished_ = true;
      self->pump();
    });
  }
  bool closed() const override { return closed_; }

  void pump() {
    if (writing_ || closed_) return;
    if (!queue_.empty()) {
      writing_ = true;
      inflight_ = queue_.front();
      queue_.pop_front();
      net::async_write(s_->stream_, bhttp::make_chunk(net::buffer(*inflight_)),
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         self->writing_ = false;
                         self->inflight_.reset();
                         if (ec) return self->fail();
                         self->pump();
                       });
    } else if (finished_ && !last_sent_) {
      last_sent_ = true;
      writing_ = true;
      net::async_write(s_->stream_, bhttp::make_chunk_last(), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->fail();
        self->s_->on_write(!self->keep_alive_, ec, 0);
      });
    }
  }

 private:
  void fail() {
    closed_ = true;
    queue_.clear();
  }
  std::shared_ptr<HttpSession> s_;
  bool keep_alive_;
  std::deque<std::shared_ptr<std::string>> queue_;
  std::shared_ptr<std::string> inflight_;
  bool writing_ = false, finished_ = false, last_sent_ = false;
  std::atomic<bool> closed_{false};
};

void HttpSession::stream(bhttp::response<bhttp::empty_body>&& head, StreamProducer producer) {
  stream_.expires_never();
  auto h = std::make_shared<bhttp::response<bhttp::empty_body>>(std::move(head));
  auto sr = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*h);
  auto writer = std::make_shared<Chunked>(shared_from_this(), h->keep_alive());
  bhttp::async_write_header(stream_, *sr,
                            [self = shared_from_this(), h, sr, writer, producer = std::move(producer)](
                                beast::error_code ec, std::size_t) {
                              if (ec) {
                                writer->finish();
                                return;
                              }
                              try {
                                producer(writer);
                              } catch (const std::exception& e) {
                                std::cerr << "Stream producer failed: " << e.what() << std::endl;
                                writer->finish();
                              }
                            });
}

template <class Body>
void HttpSession::write(bhttp::response<Body>&& res) {
  auto sp = std::make_shared<bhttp::response<Body>>(std::move(res));
  res_ = sp;
  bool close = sp->need_eof();
  bhttp::async_write(stream_, *sp, beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), close));
}

void HttpSession::on_write(bool close, beast::error_code ec, std::size_t) {
  if (ec) return;
  res_.reset();
  if (close) {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    // Read and discard what the client still sends (an unread body), so that closing does not reset the
    // connection before the client has read the answer.
    stream_.expires_after(std::chrono::seconds(5));
    drain_ = std::make_shared<std::array<char, 16384>>();
    do_drain();
    return;
  }
  do_read();
}

void HttpSession::do_drain() {
  stream_.async_read_some(net::buffer(*drain_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->drained_ += n;
    if (ec || self->drained_ > (64u << 20)) {
      beast::error_code ignored;
      self->stream_.socket().close(ignored);
      return;
    }
    self->do_drain();
  });
}

}  // namespace velmor::http
