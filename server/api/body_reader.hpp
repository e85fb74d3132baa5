// Reading a request body kept in a file piece by piece (multipart scans, upload copies).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmor::api {

// Reads a body file piece by piece: searches for a byte pattern and copies ranges, with one bounded buffer.
class BodyReader {
 public:
  static constexpr std::uint64_t npos = ~std::uint64_t{0};
  explicit BodyReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot open the request body file");
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
    buf_.resize(1024 * 1024);
  }
  std::uint64_t size() const { return size_; }

  // The first position at or after `from` where `pattern` starts, looking no further than `limit` bytes.
  // A skipping search (a multipart boundary is long): a large file part is read once and looked at in
  // steps of about the pattern's length.
  std::uint64_t find(std::string_view pattern, std::uint64_t from, std::uint64_t limit = npos) {
    std::uint64_t end = limit == npos || from + limit > size_ ? size_ : from + limit;
    std::uint64_t pos = from;
    const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
    while (pos < end && end - pos >= pattern.size()) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), end - pos));
      std::string_view piece = read_at(pos, n);
      auto hit = std::search(piece.begin(), piece.end(), searcher);
      if (hit != piece.end()) return pos + static_cast<std::uint64_t>(hit - piece.begin());
      if (pos + n >= end) break;
      pos += n - (pattern.size() - 1);
    }
    return npos;
  }
  std::string read(std::uint64_t offset, std::size_t n) {
    if (offset >= size_) return {};
    return std::string(read_at(offset, static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset))));
  }
  void copy_to(std::ostream& out, std::uint64_t offset, std::uint64_t n) {
    while (n > 0 && out) {
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), n));
      std::string_view piece = read_at(offset, k);
      if (piece.size() != k) throw std::runtime_error("the request body file is shorter than expected");
      out.write(piece.data(), static_cast<std::streamsize>(k));
      offset += k;
      n -= k;
    }
  }

 private:
  std::string_view read_at(std::uint64_t offset, std::size_t n) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(buf_.data(), static_cast<std::streamsize>(std::min(n, buf_.size())));
    return std::string_view(buf_.data(), static_cast<std::size_t>(in_.gcount()));
  }
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::string buf_;
};

}  // namespace velmor::api
