#include "api/png_head.hpp"

#include <boost/crc.hpp>

namespace velmor::api {
namespace {

std::uint32_t big_endian(std::string_view b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

bool allowed_depth(unsigned colour_type, unsigned depth) {
  switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;  // grey
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;                 // palette
    case 2:                                                                              // RGB
    case 4:                                                                              // grey and alpha
    case 6: return depth == 8 || depth == 16;                                            // RGBA
    default: return false;
  }
}

}  // namespace

std::optional<PngHead> png_head(std::string_view b) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (b.size() < kPngHeadBytes || b.substr(0, 8) != kSignature) return std::nullopt;
  if (big_endian(b, 8) != 13 || b.substr(12, 4) != "IHDR") return std::nullopt;
  boost::crc_32_type crc;
  crc.process_bytes(b.data() + 12, 4 + 13);  // the chunk's type and data
  if (crc.checksum() != big_endian(b, 29)) return std::nullopt;
  PngHead head{big_endian(b, 16), big_endian(b, 20)};
  const auto depth = static_cast<unsigned char>(b[24]);
  const auto colour_type = static_cast<unsigned char>(b[25]);
  if (head.width == 0 || head.height == 0 || head.width > 0x7fffffffu || head.height > 0x7fffffffu) return std::nullopt;
  if (!allowed_depth(colour_type, depth) || b[26] != 0 || b[27] != 0 || (b[28] != 0 && b[28] != 1)) return std::nullopt;
  return head;
}

}  // namespace velmor::api
