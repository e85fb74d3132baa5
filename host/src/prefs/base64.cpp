/*
 * Encodes bytes as padded standard Base64 and decodes it back strictly. The encoder packs each
 * three input bytes into a 24-bit value and emits four symbols, padding a short final group with
 * "=". The decoder maps symbols through a 256-entry reverse table built at compile time and
 * decodes every eight-symbol block but the last in one pass. It then checks the last block for
 * exact padding and zero leftover bits before emitting its bytes.
 */
#include "prefs/base64.hpp"

#include <array>

namespace velmor::prefs {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = '=';

// Every byte value outside the alphabet maps to kInvalid, so one lookup both validates and decodes
// a symbol; "=" also maps to kInvalid and is tested for separately by the decoder.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<std::uint8_t>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string invalid_byte(std::size_t offset, std::uint8_t byte) {
  return "Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four symbols per started group of three bytes: 4 input bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One leftover byte fills two symbols plus "==", two leftover bytes fill three symbols plus "=";
  // zero leftover adds nothing.
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// The input is taken in blocks of eight symbols. Every block but the last
// must hold only alphabet symbols; the last block may end in padding.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  using R = Result<std::vector<std::uint8_t>>;
  const std::size_t len = text.size();
  auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };

  // A length of 1 or 5 modulo 8 leaves a quad with a single symbol, 6 bits that cannot form a
  // byte; the last byte is checked first so an invalid symbol there is reported in preference.
  if (len % 8 == 1 || len % 8 == 5) {
    const std::uint8_t last = at(len - 1);
    if (last != kPad && kTable[last] == kInvalid) return R::fail(invalid_byte(len - 1, last));
    return R::fail("Encoded text cannot have a 6-bit remainder.");
  }

  std::vector<std::uint8_t> out;
  out.reserve(len / 4 * 3);
  // The final block holds 1 to 8 symbols and starts at suffix_start: 12 symbols give chunks 2 and
  // suffix_start 8, while empty input gives 0 and decodes to no bytes.
  const std::size_t chunks = (len + 7) / 8;
  const std::size_t suffix_start = chunks == 0 ? 0 : (chunks - 1) * 8;
  std::uint32_t acc = 0;
  for (std::size_t k = 0; k < suffix_start; ++k) {
    const std::uint8_t m = kTable[at(k)];
    if (m == kInvalid) return R::fail(invalid_byte(k, at(k)));
    acc = (acc << 6) | m;
    // Each fourth symbol completes 24 bits, flushed as three bytes; suffix_start is a multiple of
    // 8, so no partial quad is carried into the last block.
    if (k % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
    }
  }

  // Last block: symbols, then padding only where a quad allows it.
  std::uint64_t bits = 0;
  std::size_t morsels = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t i = 0; suffix_start + i < len; ++i) {
    const std::uint8_t b = at(suffix_start + i);
    if (b == kPad) {
      // Padding may stand only in the third or fourth place of a quad; once padding has begun,
      // errors name the first padding position.
      if (i % 4 < 2) return R::fail(invalid_byte(suffix_start + (padding > 0 ? first_padding : i), b));
      if (padding == 0) first_padding = i;
      ++padding;
      continue;
    }
    // A symbol after padding is rejected and reported at the first padding position.
    if (padding > 0) return R::fail(invalid_byte(suffix_start + first_padding, kPad));
    last_symbol = b;
    const std::uint8_t m = kTable[b];
    if (m == kInvalid) return R::fail(invalid_byte(suffix_start + i, b));
    // Symbols are packed from the top of a 64-bit word, 6 bits each, so the first output byte sits
    // in bits 56 to 63.
    bits |= static_cast<std::uint64_t>(m) << (64 - (morsels + 1) * 6);
    ++morsels;
  }
  // Symbols plus padding must fill whole quads: "QQ" alone fails here while "QQ==" passes.
  if ((padding + morsels) % 4 != 0) return R::fail("Invalid padding");

  std::size_t ready_bits = 0;
  // Two symbols carry 8 whole bits, three carry 16, four carry 24, and a second quad adds 24 more;
  // counts of 1 or 5 were already rejected by the length and padding checks.
  switch (morsels) {
    case 0: ready_bits = 0; break;
    case 2: ready_bits = 8; break;
    case 3: ready_bits = 16; break;
    case 4: ready_bits = 24; break;
    case 6: ready_bits = 32; break;
    case 7: ready_bits = 40; break;
    case 8: ready_bits = 48; break;
    default: return R::fail("Invalid padding");  // not reachable: caught above
  }
  // Bits below the ready ones must be zero: in "QR==" the symbol R leaves 4 nonzero bits past the
  // first byte, so decoding fails with Invalid last symbol.
  const std::uint64_t mask = ready_bits == 0 ? ~std::uint64_t{0} : (~std::uint64_t{0} >> ready_bits);
  if ((bits & mask) != 0) {
    return R::fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                   std::to_string(suffix_start + morsels - 1) + ".");
  }
  // Ready bytes are taken from the most significant end of the word.
  for (std::size_t b = 0; b < ready_bits / 8; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (56 - 8 * b)));
  return R::ok(std::move(out));
}

}  // namespace velmor::prefs
