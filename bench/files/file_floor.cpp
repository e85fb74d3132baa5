// The floor of the file routes' benchmark (bench/files/route-bench.mjs): the least a server can do with the
// same bytes on the same socket. One connection at a time, blocking sockets, Linux only.
//
//   file-floor DIR     prints "floor listening on http://127.0.0.1:PORT", then serves:
//   POST <any>         reads the request head, then copies the body (Content-Length bytes) from the socket
//                      to DIR/upload.bin with 1 MiB reads, and answers 200 with an empty body;
//   GET /<name>        sends the head and then DIR/<name> with sendfile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool send_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

std::string header_value(const std::string& head, const char* name) {
  std::string lower = head;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string key = std::string("\r\n") + name + ":";
  auto at = lower.find(key);
  if (at == std::string::npos) return {};
  auto start = at + key.size();
  auto end = head.find("\r\n", start);
  std::string v = head.substr(start, end - start);
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

// One connection: requests one after another until the client closes.
void serve(int fd, const std::string& dir, std::vector<char>& buf) {
  std::string pending;
  for (;;) {
    size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      ssize_t k = ::recv(fd, buf.data(), 65536, 0);
      if (k <= 0) return;
      pending.append(buf.data(), static_cast<size_t>(k));
    }
    std::string head = pending.substr(0, head_end + 2);
    pending.erase(0, head_end + 4);
    if (head.rfind("POST ", 0) == 0 || head.rfind("PUT ", 0) == 0) {
      unsigned long long remain = std::strtoull(header_value(head, "content-length").c_str(), nullptr, 10);
      int out = ::open((dir + "/upload.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0) return;
      size_t first = std::min<unsigned long long>(remain, pending.size());
      if (first && ::write(out, pending.data(), first) != static_cast<ssize_t>(first)) return;
      pending.erase(0, first);
      remain -= first;
      while (remain > 0) {
        ssize_t k = ::recv(fd, buf.data(), std::min<unsigned long long>(remain, buf.size()), 0);
        if (k <= 0) return;
        if (::write(out, buf.data(), static_cast<size_t>(k)) != k) return;
        remain -= static_cast<unsigned long long>(k);
      }
      ::close(out);
      const char* ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      if (!send_all(fd, ok, std::strlen(ok))) return;
    } else {
      auto sp = head.find(' ');
      auto sp2 = head.find(' ', sp + 1);
      std::string name = head.substr(sp + 2, sp2 - sp - 2);
      if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return;
      int in = ::open((dir + "/" + name).c_str(), O_RDONLY);
      struct stat st {};
      if (in < 0 || ::fstat(in, &st) != 0) return;
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(st.st_size) + "\r\n\r\n";
      if (!send_all(fd, reply.data(), reply.size())) return;
      off_t off = 0;
      while (off < st.st_size) {
        ssize_t k = ::sendfile(fd, in, &off, static_cast<size_t>(st.st_size - off));
        if (k <= 0) return;
      }
      ::close(in);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: file-floor DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  int ls = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, 16) != 0) return 1;
  socklen_t len = sizeof addr;
  ::getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("floor listening on http://127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  std::vector<char> buf(1 << 20);
  for (;;) {
    int fd = ::accept(ls, nullptr, nullptr);
    if (fd < 0) continue;
    serve(fd, dir, buf);
    ::close(fd);
  }
}
