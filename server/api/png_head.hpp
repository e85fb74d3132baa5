// The size a picture declares before its pixels: a PNG's signature and the IHDR chunk that must follow it,
// a JPEG's markers up to its frame header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::api {

// The signature (8 bytes) and the IHDR chunk (length, type, 13 bytes of data, CRC): 33 bytes.
inline constexpr std::size_t kPngHeadBytes = 33;

struct PngHead {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture's size when `bytes` begins with a well-formed PNG head: the signature, then an IHDR chunk of
// length 13 whose CRC is right, width and height from 1 to 2^31 - 1, a bit depth the colour type allows,
// compression and filter method 0, interlace 0 or 1. Anything else: nothing.
std::optional<PngHead> png_head(std::string_view bytes);

struct JpegFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture's size from the first frame header (SOF0-SOF3, SOF5-SOF7, SOF9-SOF11, SOF13-SOF15) when
// `bytes` begins with SOI and every marker before that header is whole: fill bytes (0xFF) before a marker
// are skipped, segments by their length, the frame header's length must match its component count, and
// its width and height must not be 0. A stream that ends early, a scan or the end of the image before the
// frame, a second SOI, or bytes where a marker belongs: nothing.
std::optional<JpegFrame> jpeg_frame(std::string_view bytes);

}  // namespace velmor::api
