// Small helpers shared by the server: ids, time stamps, encodings and hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::util {

// Cryptographically random bytes (libsodium).
std::string random_bytes(std::size_t n);
// Random UUID version 4, lower-case text.
std::string new_uuid();
// A UUID (version 7) whose first 48 bits are the time in milliseconds, the rest random: ids made one after
// another sort in the order they were made, so an index of them grows at its end instead of at random
// places. For rows only (messages); an id that is a capability (an upload's address) stays new_uuid().
std::string new_ordered_uuid();
// Random token text: n random bytes, base64url without padding.
std::string random_token(std::size_t n = 32);

std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
// Compares two byte strings in time independent of where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Seconds since the epoch.
std::int64_t now_unix();
// ISO 8601 UTC with milliseconds, e.g. "2026-12-16T08:39:08.123Z".
std::string now_iso();
std::string iso_from_unix(std::int64_t seconds);

std::string to_lower(std::string_view s);
std::string_view trim(std::string_view s);

}  // namespace velmor::util
