/*
 * Wraps the POSIX and Windows file descriptor calls in one set of open, read, write, sync and
 * close helpers, and builds whole-file reading, directory creation and atomic file replacement on
 * them. Failures come back as a Result or Status carrying an error text built from errno or a
 * std::error_code. write_file_atomic writes a uniquely named temporary file next to the target,
 * syncs it, then renames it over the target, so readers see either the old contents or the new.
 */
#include "prefs/file_io.hpp"

#include <cerrno>
#include <cstdint>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmor::prefs {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must be called before any other call that could overwrite it, such as
// close_file.
std::error_code last_error() { return {errno, std::generic_category()}; }

#ifdef _WIN32
int open_file(const fs::path& p, int flags, int mode) {
  int fd = -1;
  if (::_wsopen_s(&fd, p.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, mode) != 0) return -1;
  return fd;
}
int close_file(int fd) { return ::_close(fd); }
long long write_some(int fd, const char* data, std::size_t n) {
  // _write takes an unsigned count, so each call is capped at 0x40000000 bytes, and the caller's
  // loop writes the rest.
  return ::_write(fd, data, static_cast<unsigned>(n > 0x40000000 ? 0x40000000 : n));
}
long long read_some(int fd, char* data, std::size_t n) { return ::_read(fd, data, static_cast<unsigned>(n)); }
int sync_file(int fd) { return ::_commit(fd); }
constexpr int kReadFlags = _O_RDONLY;
constexpr int kWriteProbeFlags = _O_WRONLY;
constexpr int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL;
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
#else
int open_file(const fs::path& p, int flags, int mode) { return ::open(p.c_str(), flags | O_CLOEXEC, mode); }
int close_file(int fd) { return ::close(fd); }
long long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
long long read_some(int fd, char* data, std::size_t n) { return ::read(fd, data, n); }
int sync_file(int fd) { return ::fsync(fd); }
constexpr int kReadFlags = O_RDONLY;
constexpr int kWriteProbeFlags = O_WRONLY | O_NONBLOCK;
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL;
#endif

// Twelve hex digits taken from the low 48 bits of one draw of a per-thread generator that is
// seeded once.
std::string random_suffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::uint64_t v = gen();
  std::string s;
  for (int i = 0; i < 12; ++i) {
    s.push_back(kHex[v & 0xF]);
    v >>= 4;
  }
  return s;
}

}  // namespace

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Any status error, such as a denied permission, is reported as not existing.
  return !ec && st.type() != fs::file_type::not_found;
}

Result<std::string> read_whole_file(const fs::path& path) {
  const int fd = open_file(path, kReadFlags, 0);
  if (fd < 0) return Result<std::string>::fail(os_error_text(last_error()));
  std::string data;
  char buf[16384];
  for (;;) {
    const long long n = read_some(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto ec = last_error();
      close_file(fd);
      return Result<std::string>::fail(os_error_text(ec));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close_file(fd);
  return Result<std::string>::ok(std::move(data));
}

Status make_directories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Status::fail(os_error_text(ec));
  return Status::ok();
}

Status write_file_atomic(const fs::path& link_or_path, std::string_view data, WriteOptions options) {
  // A path with no file name part, such as one ending in a separator, fails as not found.
  if (link_or_path.filename().empty()) {
    return Status::fail(os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  // A symbolic link keeps pointing at the file it names: that file is replaced.
  fs::path path = link_or_path;
  std::error_code link_ec;
  if (fs::is_symlink(link_or_path, link_ec)) {
    const fs::path target = fs::canonical(link_or_path, link_ec);
    // If the link cannot be resolved, the link path itself is used, and the rename below replaces
    // the link.
    if (!link_ec) path = target;
  }
  int create_mode = static_cast<int>(options.mode);
#ifdef _WIN32
  create_mode = kCreateMode;
#endif
  int keep_mode = -1;
  if (path_exists(path)) {
    // A file that could not be rewritten in place is not replaced either.
    const int probe = open_file(path, kWriteProbeFlags, 0);
    // An existing target that cannot be opened for writing fails here, before any temporary file
    // is created.
    if (probe < 0) return Status::fail(os_error_text(last_error()));
#ifndef _WIN32
    struct stat st {};
    // Only the low twelve mode bits are kept, which are the permission, setuid, setgid and sticky
    // bits. They are kept only when asked for and when fstat succeeds.
    if (options.keep_existing_mode && ::fstat(probe, &st) == 0) keep_mode = static_cast<int>(st.st_mode & 07777);
#endif
    close_file(probe);
  }

  const fs::path dir = path.parent_path();
  fs::path tmp;
  int fd = -1;
  // Only a name collision (EEXIST) is retried, at most eight times, and O_EXCL ensures an existing
  // file is never opened. The temporary file sits in the target's directory, so the rename stays
  // within one file system.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    fs::path name(".");
    name += path.filename();
    name += "." + random_suffix() + ".tmp";
    tmp = dir / name;
    fd = open_file(tmp, kCreateFlags, create_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  // errno still holds the error of the last failed open.
  if (fd < 0) return Status::fail(os_error_text(last_error()));
  (void)keep_mode;

  auto fail = [&](std::error_code ec) {
    close_file(fd);
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return Status::fail(os_error_text(ec));
  };

#ifndef _WIN32
  // The replacement keeps the permissions of the file it replaces.
  if (keep_mode >= 0 && ::fchmod(fd, static_cast<mode_t>(keep_mode)) != 0) return fail(last_error());
#endif
  std::size_t written = 0;
  while (written < data.size()) {
    const long long n = write_some(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_error());
    }
    written += static_cast<std::size_t>(n);
  }
  // The data is flushed to disk before the rename, so the target name never points at unwritten
  // contents.
  if (sync_file(fd) != 0) return fail(last_error());
  // close_file has already released fd, so fail cannot be used, and the temporary file is removed
  // directly.
  if (close_file(fd) != 0) {
    const auto ec = last_error();
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return Status::fail(os_error_text(ec));
  }
  std::error_code ec;
  // fs::rename replaces an existing file at path, and on failure the temporary file is removed.
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return Status::fail(os_error_text(ec));
  }
#ifndef _WIN32
  // Make the rename itself durable.
  const int dfd = open_file(dir.empty() ? fs::path(".") : dir, O_RDONLY | O_DIRECTORY, 0);
  // A failure to open or sync the directory is ignored, because the file itself is already written
  // and renamed.
  if (dfd >= 0) {
    ::fsync(dfd);
    close_file(dfd);
  }
#endif
  return Status::ok();
}

}  // namespace velmor::prefs
