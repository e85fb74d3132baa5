// Standard Base64 (RFC 4648 alphabet, "=" padding) with a strict decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/result.hpp"

namespace velmor::prefs {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Accepts only the standard alphabet with exact padding, no whitespace, and
// a last symbol without stray bits. Errors: "Invalid byte <byte>, offset
// <offset>.", "Encoded text cannot have a 6-bit remainder.", "Invalid last
// symbol <byte>, offset <offset>." or "Invalid padding".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velmor::prefs
