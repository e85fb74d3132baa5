/*
 * Reads the width and height a PNG or JPEG declares before its pixel data, without decoding
 * anything. png_head checks the fixed 33-byte prefix at known offsets, including the IHDR chunk's
 * CRC. jpeg_frame walks the marker segments from SOI, skipping each by its length, until it
 * reaches the first frame header. Either one returns nothing as soon as a byte breaks the format.
 */
#include "api/png_head.hpp"

#include <boost/crc.hpp>

namespace velmor::api {
namespace {

// The caller guarantees that at + 3 is inside `b`. Each byte is cast to unsigned char before the
// shift so that bytes above 0x7F do not sign-extend, e.g. bytes 00 00 02 80 give 640.
std::uint32_t big_endian(std::string_view b, std::size_t at) {
  return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) | (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
         (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// Colour types 1, 5 and any above 6 fall to the default and are refused, whatever the depth.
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
  // The IHDR length sits at offsets 8 to 11 and its type at 12 to 15.
  if (big_endian(b, 8) != 13 || b.substr(12, 4) != "IHDR") return std::nullopt;
  boost::crc_32_type crc;
  // The CRC covers offsets 12 to 28 but not the length field; the stored value is the last four
  // bytes, 29 to 32.
  crc.process_bytes(b.data() + 12, 4 + 13);  // the chunk's type and data
  if (crc.checksum() != big_endian(b, 29)) return std::nullopt;
  PngHead head{big_endian(b, 16), big_endian(b, 20)};
  const auto depth = static_cast<unsigned char>(b[24]);
  const auto colour_type = static_cast<unsigned char>(b[25]);
  // Width is at offset 16 and height at 20.
  if (head.width == 0 || head.height == 0 || head.width > 0x7fffffffu || head.height > 0x7fffffffu) return std::nullopt;
  // Byte 26 is the compression method, 27 the filter method and 28 the interlace method.
  if (!allowed_depth(colour_type, depth) || b[26] != 0 || b[27] != 0 || (b[28] != 0 && b[28] != 1)) return std::nullopt;
  return head;
}

std::optional<JpegFrame> jpeg_frame(std::string_view b) {
  auto at = [&b](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 2 || at(0) != 0xFF || at(1) != 0xD8) return std::nullopt;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= b.size() || at(pos) != 0xFF) return std::nullopt;
    while (pos < b.size() && at(pos) == 0xFF) ++pos;  // the marker's 0xFF and any fill bytes
    if (pos >= b.size()) return std::nullopt;
    const unsigned marker = at(pos++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // TEM, RSTn: no segment
    // A stuffed 0x00 belongs to scan data, SOI to the start, SOS and EOI after a frame header.
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (b.size() - pos < 2) return std::nullopt;
    // Because the length includes its own two bytes, pos + length lands on the next marker; an
    // APP0 segment of length 16 spans pos to pos + 15.
    const std::size_t length = (std::size_t(at(pos)) << 8) | at(pos + 1);  // counts itself, not the marker
    if (length < 2 || b.size() - pos < length) return std::nullopt;
    // 0xC4 (DHT), 0xC8 (JPG) and 0xCC (DAC) fall inside the SOF range but are not frame headers.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Length, precision, height, width, component count, then three bytes for each component.
      if (length < 8 || length != 8 + 3 * std::size_t(at(pos + 7))) return std::nullopt;
      JpegFrame f{(std::uint32_t(at(pos + 5)) << 8) | at(pos + 6), (std::uint32_t(at(pos + 3)) << 8) | at(pos + 4)};
      if (f.width == 0 || f.height == 0 || at(pos + 7) == 0) return std::nullopt;
      return f;
    }
    // The length check above keeps pos within the buffer, so the next pass either reads a marker
    // or stops at the end.
    pos += length;
  }
}

}  // namespace velmor::api
