// The head of a PNG picture: its signature and the IHDR chunk that must follow it.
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

}  // namespace velmor::api
