/*
 * Validates UTF-8 one sequence at a time and reports the first fault. A fault is given as the
 * index where its sequence starts, plus either the bad length or a mark that the input ended
 * inside a sequence.
 */
#include "prefs/utf8.hpp"

#include <cstdint>

namespace velmor::prefs {

std::string Utf8Error::message() const {
  if (error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  auto is_cont = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  while (i < n) {
    const std::size_t start = i;
    const std::uint8_t first = at(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    auto incomplete = [&]() { return Utf8Error{start, std::nullopt}; };
    auto invalid = [&](std::size_t len) { return Utf8Error{start, len}; };
    std::size_t width = 0;
    // The lead bytes C0, C1 and F5 to FF, and any continuation byte met as a lead, fail at once
    // with length 1.
    if (first >= 0xC2 && first <= 0xDF) {
      width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      width = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      width = 4;
    } else {
      return invalid(1);
    }
    if (i + 1 >= n) return incomplete();
    const std::uint8_t second = at(i + 1);
    bool second_ok = false;
    switch (width) {
      case 2:
        second_ok = is_cont(second);
        break;
      case 3:
        // The narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after
        // ED, and code points past U+10FFFF after F4.
        second_ok = (first == 0xE0)   ? (second >= 0xA0 && second <= 0xBF)
                    : (first == 0xED) ? (second >= 0x80 && second <= 0x9F)
                                      : is_cont(second);
        break;
      default:
        second_ok = (first == 0xF0)   ? (second >= 0x90 && second <= 0xBF)
                    : (first == 0xF4) ? (second >= 0x80 && second <= 0x8F)
                                      : is_cont(second);
        break;
    }
    if (!second_ok) return invalid(1);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      // A bad later byte reports the bytes read so far, so F0 90 28 fails as a 2-byte sequence;
      // input ending early, as with a final E2 82, is reported as incomplete.
      if (!is_cont(at(i + k))) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace velmor::prefs
