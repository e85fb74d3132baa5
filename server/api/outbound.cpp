// Outbound HTTP(S) requests of the resource modules (AI provider, news feed): one blocking request with a
// time limit, TLS with certificate and host-name checks against the system's trust store.
#include "api/outbound.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace velmor::api {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;

// The flag is set under the same lock that add takes, so a socket is either shut down here or
// refused by add, never missed. Sockets are shut down but not closed, so their owners still close
// them.
void CancelToken::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

// Returns false after cancel, so a request that finishes connecting late fails instead of blocking
// unreachably.
bool CancelToken::add(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return false;
  fds_.insert(fd);
  return true;
}

void CancelToken::remove(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fds_.erase(fd);
}

namespace {
// Registers a connected socket with the request's cancel token for as long as it lives.
class CancelGuard {
 public:
  // A null token turns cancellation off; a cancelled token makes construction throw.
  CancelGuard(CancelToken* t, int fd) : t_(t), fd_(fd) {
    if (t_ && !t_->add(fd_)) throw std::runtime_error("request cancelled");
  }
  ~CancelGuard() {
    if (t_) t_->remove(fd_);
  }

 private:
  CancelToken* t_;
  int fd_;
};
}  // namespace

std::optional<ParsedUrl> parse_url(const std::string& url) {
  ParsedUrl out;
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("https://", 0) == 0) {
    out.tls = true;
    rest = url.substr(8);
  } else {
    return std::nullopt;
  }
  auto slash = rest.find('/');
  std::string hostport = rest.substr(0, slash);
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  // An '@' means user info, which is refused.
  if (hostport.empty() || hostport.find('@') != std::string::npos) return std::nullopt;
  auto colon = hostport.rfind(':');
  // The host is split at the last colon only when there is no ']'.
  if (colon != std::string::npos && hostport.find(']') == std::string::npos) {
    out.host = hostport.substr(0, colon);
    out.port = hostport.substr(colon + 1);
  } else {
    out.host = hostport;
    out.port = out.tls ? "443" : "80";
  }
  if (out.host.empty() || out.port.empty()) return std::nullopt;
  for (char c : out.port)
    if (c < '0' || c > '9') return std::nullopt;
  // The Host header keeps the host and port exactly as they were written in the address.
  out.host_header = hostport;
  return out;
}

namespace {
template <typename Stream>
OutboundResult exchange(Stream& stream, const ParsedUrl& u, const OutboundRequest& r,
                        const std::function<bool(std::string_view)>* on_data = nullptr) {
  // The request uses HTTP/1.1, and any method other than "POST" is sent as GET.
  bhttp::request<bhttp::string_body> req{r.method == "POST" ? bhttp::verb::post : bhttp::verb::get, u.target, 11};
  req.set(bhttp::field::host, u.host_header);
  req.set(bhttp::field::user_agent, "velmor-server");
  // The caller's headers are set after the defaults, so one named Host or User-Agent replaces the
  // default.
  for (const auto& [k, v] : r.headers) req.set(k, v);
  if (!r.body.empty()) req.body() = r.body;
  // Sets Content-Length to match the body.
  req.prepare_payload();
  bhttp::write(stream, req);
  beast::flat_buffer buffer;
  if (on_data) {
    bhttp::response_parser<bhttp::buffer_body> p;
    p.body_limit(r.body_limit);
    bhttp::read_header(stream, buffer, p);
    OutboundResult out;
    out.status = p.get().result_int();
    bool good = out.status / 100 == 2;
    char piece[8192];
    // Each pass lends the parser the whole piece. Afterwards size holds the room that was not
    // used: if 3000 bytes arrive, size is 5192 and n is 3000. need_buffer only means the piece is
    // full.
    while (!p.is_done()) {
      p.get().body().data = piece;
      p.get().body().size = sizeof piece;
      beast::error_code ec;
      bhttp::read_some(stream, buffer, p, ec);
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec) throw beast::system_error(ec);
      std::size_t n = sizeof piece - p.get().body().size;
      if (n == 0) continue;
      if (!good) {
        // A non-2xx body keeps growing while it is under 64 KiB, so it can end up to one piece
        // past that.
        if (out.body.size() < 65536) out.body.append(piece, n);
      } else if (!(*on_data)(std::string_view(piece, n))) {
        // Stopping early leaves the rest of the reply unread; the result carries only the status.
        break;
      }
    }
    return out;
  }
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(r.body_limit);
  bhttp::read(stream, buffer, parser);
  OutboundResult out;
  out.status = parser.get().result_int();
  out.body = std::move(parser.get().body());
  return out;
}
}  // namespace

namespace {
OutboundResult run(const std::string& url, const OutboundRequest& r, const std::function<bool(std::string_view)>* on_data) {
  auto u = parse_url(url);
  if (!u) throw std::runtime_error("unsupported address (http:// or https:// only)");
  // Each call has its own io_context, resolver and connection, and nothing is shared between
  // requests.
  net::io_context ioc;
  net::ip::tcp::resolver resolver(ioc);
  auto endpoints = resolver.resolve(u->host, u->port);
  if (!u->tls) {
    beast::tcp_stream stream(ioc);
    stream.expires_after(r.timeout);
    stream.connect(endpoints);
    // The guard is declared after the stream, so it is destroyed first and takes the descriptor
    // out of the token before the socket is closed.
    CancelGuard guard(r.cancel, stream.socket().native_handle());
    auto out = exchange(stream, *u, r, on_data);
    beast::error_code ignored;
    // Shutdown errors are ignored because the reply is already in hand.
    stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    return out;
  }
  ssl::context ctx(ssl::context::tls_client);
  // Peer verification against the system trust store makes the handshake fail when the certificate
  // chain does not check out.
  ctx.set_default_verify_paths();
  ctx.set_verify_mode(ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  // Sends the host as SNI, so servers that host several names present the right certificate.
  if (!SSL_set_tlsext_host_name(stream.native_handle(), u->host.c_str()))
    throw std::runtime_error("cannot set the TLS server name");
  // The certificate must also match the host from the URL, not only chain to a trusted root.
  stream.set_verify_callback(ssl::host_name_verification(u->host));
  beast::get_lowest_layer(stream).expires_after(r.timeout);
  beast::get_lowest_layer(stream).connect(endpoints);
  // The guard is registered before the handshake, so cancel interrupts the handshake too.
  CancelGuard guard(r.cancel, beast::get_lowest_layer(stream).socket().native_handle());
  stream.handshake(ssl::stream_base::client);
  auto out = exchange(stream, *u, r, on_data);
  beast::error_code ignored;
  stream.shutdown(ignored);
  return out;
}
}  // namespace

// A null callback selects the path that reads the whole body into the result.
OutboundResult outbound(const std::string& url, const OutboundRequest& r) { return run(url, r, nullptr); }

OutboundResult outbound_stream(const std::string& url, const OutboundRequest& r,
                               const std::function<bool(std::string_view)>& on_data) {
  // The callback's address stays valid because run returns before this call does.
  return run(url, r, &on_data);
}

}  // namespace velmor::api
