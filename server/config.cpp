/*
 * Turns the command line into a Config, checking each value against a range or format as it is
 * read, and finds or creates the token signing secret. parse_args walks the arguments once, with
 * each option's value taken from the argument that follows. After the loop it decides whether one
 * listener serves both ports. The helpers parse ports, bounded integers, byte sizes with a K, M or
 * G suffix, and public origins, each returning false instead of throwing. load_or_create_secret
 * reads the data directory that parse_args filled.
 */
#include "config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/text.hpp"

namespace velmor {

std::string usage() {
  return "usage: velmor-server --data-dir DIR [--host 127.0.0.1] [--api-port 8787] [--hosted-port 8788]\n"
         "                     [--single-listener] [--anon-key KEY] [--jwt-secret-file FILE]\n"
         "                     [--access-token-ttl SECONDS] [--threads N] [--cors-origin ORIGIN]...\n"
         "                     [--password-cost interactive|moderate|minimal] [--ws-queue-limit N]\n"
         "                     [--ws-queue-bytes SIZE] [--ws-queue-total SIZE]\n"
         "                     [--max-connections N] [--max-connections-per-user N]\n"
         "                     [--password-workers N] [--password-queue N] [--enable-test-routes]\n"
         "                     [--limit-messages BURST/PER_SECOND] [--limit-message-bytes B/R]\n"
         "                     [--limit-nudges B/R] [--limit-winks B/R]\n"
         "                     [--limit-voice-clips B/R] [--limit-file-offers B/R] [--limit-call-starts B/R]\n"
         "                     [--limit-contact-requests B/R] [--limit-picture-uploads B/R]\n"
         "                     [--storage-quota SIZE|off] [--public-url http://HOST:PORT]\n"
         "Ports 0 pick free ports. With --api-port given and --hosted-port omitted, one listener serves both.\n";
}

namespace {
// Accepts a whole-string number from 0 to 65535. `n != s.size()` rejects trailing text such as
// "80x", and stol's exceptions on non-numbers or overflow become false. out stays untouched on
// failure.
bool parse_port(const std::string& s, std::uint16_t& out) {
  try {
    std::size_t n = 0;
    long v = std::stol(s, &n);
    if (n != s.size() || v < 0 || v > 65535) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}
// Same pattern with inclusive bounds lo to hi, and out is written only on success.
bool parse_int(const std::string& s, long long lo, long long hi, long long& out) {
  try {
    std::size_t n = 0;
    long long v = std::stoll(s, &n);
    if (n != s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// A number of bytes: a whole number, optionally followed by K, M or G (KiB, MiB, GiB).
bool parse_size(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty()) return false;
  long long unit = 1;
  std::string digits = s;
  switch (s.back()) {
    case 'K': unit = 1LL << 10; break;
    case 'M': unit = 1LL << 20; break;
    case 'G': unit = 1LL << 30; break;
    default: break;
  }
  // Only an upper-case K, M or G counts as a suffix, so "4k" keeps its 'k' and fails the digit
  // check below.
  if (unit != 1) digits.pop_back();
  long long n = 0;
  // The digit check rejects signs and spaces that stoll would accept. Capping the count at hi /
  // unit keeps n * unit within hi without overflow: with hi 2^40 and "G", at most 1024.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !parse_int(digits, 0, hi / unit, n))
    return false;
  // lo is checked on the byte value: "4M" gives 4 × 1048576 = 4194304 before the comparison.
  if (n * unit < lo) return false;
  out = n * unit;
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Maps a --limit-... option to its SendLimits field. nullptr lets parse_args fall through to its
// later branches.
util::RateSpec* limit_option(SendLimits& l, const std::string& name) {
  if (name == "--limit-messages") return &l.messages;
  if (name == "--limit-message-bytes") return &l.message_bytes;
  if (name == "--limit-nudges") return &l.nudges;
  if (name == "--limit-winks") return &l.winks;
  if (name == "--limit-voice-clips") return &l.voice_clips;
  if (name == "--limit-file-offers") return &l.file_offers;
  if (name == "--limit-call-starts") return &l.call_starts;
  if (name == "--limit-contact-requests") return &l.contact_requests;
  if (name == "--limit-picture-uploads") return &l.picture_uploads;
  return nullptr;
}
}  // namespace

bool parse_public_url(const std::string& text, std::string& out) {
  std::string s = text;
  // Only one trailing slash is dropped. Anything after the authority, a path included, fails the
  // host or port checks below.
  if (!s.empty() && s.back() == '/') s.pop_back();
  // start is the scheme length, 8 or 7, and 0 means neither scheme matched.
  std::size_t start = s.rfind("https://", 0) == 0 ? 8 : s.rfind("http://", 0) == 0 ? 7 : 0;
  if (start == 0 || s.size() == start || s.size() > 300) return false;
  std::string authority = s.substr(start);
  std::string host = authority, port;
  if (authority[0] == '[') {
    auto close = authority.find(']');
    // close < 3 rejects "[]" and "[:]", while "[::1]" has close 4.
    if (close == std::string::npos || close < 3) return false;
    // Only hex digits, colons and dots may appear between the brackets, and the address is not
    // parsed further.
    for (char c : authority.substr(1, close - 1))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || rest.size() == 1) return false;
      port = rest.substr(1);
    }
  } else {
    // Unbracketed hosts split at the first colon, so an unbracketed IPv6 address fails on an empty
    // host or on a port that is not all digits.
    auto colon = authority.find(':');
    if (colon != std::string::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), host_char)) return false;
  }
  if (!port.empty()) {
    std::uint16_t p = 0;
    // The port must be at most five digits and within 1 to 65535. The digit check keeps stol from
    // accepting a sign or spaces, and port 0 is refused.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        !parse_port(port, p) || p == 0)
      return false;
  }
  out = s;
  return true;
}

std::string listening_url(const std::string& host, unsigned short port) {
  std::string h = host;
  // Wildcard or empty bind addresses are replaced by loopback, which a client can connect to.
  if (h == "0.0.0.0" || h.empty()) h = "127.0.0.1";
  if (h == "::" || h == "[::]") h = "::1";
  if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
  return "http://" + h + ":" + std::to_string(port);
}

bool parse_args(int argc, char** argv, Config& c, std::string& error) {
  bool api_given = false, hosted_given = false, custom_origins = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument as this option's value, advancing i. It sets error only when the
    // value is missing.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "missing value for " + a;
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--data-dir") {
      if (!value(v)) return false;
      c.data_dir = v;
    } else if (a == "--host") {
      if (!value(c.host)) return false;
    } else if (a == "--api-port") {
      // The ternary keeps "missing value for ..." when value() failed and otherwise reports the
      // invalid option. The comma expression yields false in both cases.
      if (!value(v) || !parse_port(v, c.api_port)) return error.empty() ? (error = "invalid --api-port", false) : false;
      api_given = true;
    } else if (a == "--hosted-port") {
      if (!value(v) || !parse_port(v, c.hosted_port))
        return error.empty() ? (error = "invalid --hosted-port", false) : false;
      hosted_given = true;
    } else if (a == "--single-listener") {
      c.single_listener = true;
    } else if (a == "--anon-key") {
      if (!value(c.anon_key)) return false;
      if (c.anon_key.empty()) return error = "--anon-key must not be empty", false;
    } else if (a == "--jwt-secret-file") {
      if (!value(v)) return false;
      c.jwt_secret_file = v;
    } else if (a == "--access-token-ttl") {
      if (!value(v) || !parse_int(v, 1, 7 * 24 * 3600, n))
        return error.empty() ? (error = "invalid --access-token-ttl", false) : false;
      c.access_ttl = n;
    } else if (a == "--threads") {
      if (!value(v) || !parse_int(v, 1, 256, n)) return error.empty() ? (error = "invalid --threads", false) : false;
      c.threads = static_cast<int>(n);
    } else if (a == "--cors-origin") {
      if (!value(v)) return false;
      // The first --cors-origin drops the default origins, and later ones add to the list.
      if (!custom_origins) c.cors_origins.clear();
      custom_origins = true;
      c.cors_origins.push_back(v);
    } else if (a == "--password-cost") {
      if (!value(v)) return false;
      if (v == "interactive") c.password_cost = auth::PasswordCost::Interactive;
      else if (v == "moderate") c.password_cost = auth::PasswordCost::Moderate;
      else if (v == "minimal") c.password_cost = auth::PasswordCost::Minimal;
      else return error = "invalid --password-cost", false;
    } else if (a == "--enable-test-routes") {
      c.test_routes = true;
    } else if (a == "--ws-queue-limit") {
      if (!value(v) || !parse_int(v, 1, 1 << 20, n))
        return error.empty() ? (error = "invalid --ws-queue-limit", false) : false;
      c.ws_queue_limit = static_cast<std::size_t>(n);
    } else if (a == "--ws-queue-bytes" || a == "--ws-queue-total") {
      bool total = a == "--ws-queue-total";
      // A total of 0 means no bound, so only the per-connection size has a floor of 1024 bytes.
      if (!value(v) || !parse_size(v, total ? 0 : 1024, 1LL << 40, n))
        return error.empty() ? (error = "invalid " + a + " (bytes, or a number with K, M or G)", false) : false;
      (total ? c.ws_queue_total : c.ws_queue_bytes) = static_cast<std::size_t>(n);
    } else if (a == "--storage-quota") {
      if (!value(v)) return false;
      // "off" is read as 0, which Config treats as no quota.
      if (v == "off") v = "0";
      if (!parse_size(v, 0, 1LL << 50, n))
        return error = "invalid --storage-quota (bytes, or a number with K, M or G, or off)", false;
      c.storage_quota = static_cast<std::uint64_t>(n);
    } else if (a == "--max-connections" || a == "--max-connections-per-user" || a == "--password-workers" ||
               a == "--password-queue") {
      if (!value(v) || !parse_int(v, 1, 1 << 20, n)) return error.empty() ? (error = "invalid " + a, false) : false;
      auto u = static_cast<std::size_t>(n);
      if (a == "--max-connections") c.max_connections = u;
      else if (a == "--max-connections-per-user") c.max_connections_per_user = u;
      else if (a == "--password-workers") c.password_workers = u;
      else c.password_queue = u;
    } else if (auto* spec = limit_option(c.limits, a)) {
      if (!value(v)) return false;
      if (!util::parse_rate_spec(v, *spec))
        return error = "invalid " + a + " (BURST/PER_SECOND, e.g. 20/5, or off)", false;
    } else if (a == "--public-url") {
      if (!value(v)) return false;
      if (!parse_public_url(v, c.public_url))
        return error = "invalid --public-url (http://HOST:PORT or https://HOST:PORT, no path)", false;
    } else if (a == "--help" || a == "-h") {
      // "help" is a marker for the caller, not an error text.
      error = "help";
      return false;
    } else {
      error = "unknown argument " + a;
      return false;
    }
  }
  if (c.data_dir.empty()) return error = "--data-dir is required", false;
  // An explicit --api-port with no --hosted-port serves both on one listener.
  if (api_given && !hosted_given) c.single_listener = true;
  // Equal nonzero ports also share one listener. 0 is left out because each 0 picks its own free
  // port.
  if (hosted_given && c.hosted_port != 0 && c.hosted_port == c.api_port) c.single_listener = true;
  return true;
}

std::string load_or_create_secret(const Config& c) {
  // Trimming drops whitespace around the secret, including the newline written when the file is
  // created below.
  auto read_file = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("Failed to read JWT secret file " + p.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return std::string(util::trim(ss.str()));
  };
  std::string secret;
  if (!c.jwt_secret_file.empty()) {
    secret = read_file(c.jwt_secret_file);
  } else if (const char* env = std::getenv("VELMOR_JWT_SECRET"); env && *env) {
    secret = env;
  } else {
    auto path = c.data_dir / "jwt-secret";
    if (std::filesystem::exists(path)) {
      secret = read_file(path);
    } else {
      // 32 random bytes become 64 hex characters, above the 32-character minimum checked at the
      // end.
      std::string bytes = util::random_bytes(32);
      static const char* hex = "0123456789abcdef";
      for (unsigned char b : bytes) {
        secret.push_back(hex[b >> 4]);
        secret.push_back(hex[b & 15]);
      }
      // O_EXCL fails if the file appeared after the exists check, so an existing secret is never
      // overwritten. fchmod sets 0600 whatever umask applied at creation.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) throw std::runtime_error("Failed to create JWT secret file " + path.string());
      std::string line = secret + "\n";
      bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
      ::fchmod(fd, 0600);
      ::close(fd);
      // The descriptor is already closed when this throws.
      if (!written) throw std::runtime_error("Failed to write JWT secret file " + path.string());
    }
  }
  // The length floor applies to all three sources, so a short file or variable stops start-up.
  if (secret.size() < 32) throw std::runtime_error("The JWT secret must be at least 32 characters long");
  return secret;
}

}  // namespace velmor
