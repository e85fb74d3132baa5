// UTF-8 validation with the error wording the stores report.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::prefs {

struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence; empty when the input ends inside a sequence.
  std::optional<std::size_t> error_len;

  // "invalid utf-8 sequence of <n> bytes from index <i>" or
  // "incomplete utf-8 byte sequence from index <i>".
  std::string message() const;
};

// Empty when `bytes` is valid UTF-8, else where and how it is not.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return !check_utf8(bytes).has_value(); }

}  // namespace velmor::prefs
