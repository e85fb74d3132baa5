// Standard padded Base64 and the strict decoder's four messages.
#include <gtest/gtest.h>

#include "prefs/base64.hpp"

namespace velmor::prefs {
namespace {

TEST(Base64, RoundTripAllLengths) {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 70; ++n) {
    const std::string text = base64_encode(bytes);
    // Padded output: each group of up to 3 bytes takes 4 characters, e.g. 4 bytes give (4+2)/3*4 =
    // 8.
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(back.value(), bytes);
    // Byte values vary with n, so each length tests different data.
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'M', 'a', 'n'}), "TWFu");
}

TEST(Base64, DecoderErrors) {
  struct {
    const char* in;
    const char* error;
  } cases[] = {
      {"QQ", "Invalid padding"},
      {"QUJ", "Invalid padding"},
      {"QUJDREVGRw", "Invalid padding"},
      {"A", "Encoded text cannot have a 6-bit remainder."},
      {"QUJDR", "Encoded text cannot have a 6-bit remainder."},
      {"QUJD\nREVG", "Encoded text cannot have a 6-bit remainder."},
      {"QUJD\nREV", "Invalid byte 10, offset 4."},
      {"QUJD\n", "Invalid byte 10, offset 4."},
      {"QUJDREVG\n", "Invalid byte 10, offset 8."},
      {"QU*D", "Invalid byte 42, offset 2."},
      {"QUJD REVGR0hJS", "Invalid byte 32, offset 4."},
      {"QUJDREVG-_==", "Invalid byte 45, offset 8."},
      {"=QQQ", "Invalid byte 61, offset 0."},
      {"Q=QQ", "Invalid byte 61, offset 1."},
      {"QQ=Q", "Invalid byte 61, offset 2."},
      {"QQ=\n", "Invalid byte 61, offset 2."},
      {"QQ==QQ==", "Invalid byte 61, offset 2."},
      {"QQ==QQ==QQ==", "Invalid byte 61, offset 2."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"QUJDREVGRx==", "Invalid last symbol 120, offset 9."},
  };
  // Each message reports the first fault found. Byte and symbol messages give the character's
  // value and zero-based offset, e.g. '*' is 42 at index 2 of "QU*D". "=" anywhere but trailing
  // padding is byte 61, and "-" and "_" are rejected. A last symbol carrying bits that padding
  // would drop, such as R in "QR==", gets its own message.
  for (const auto& c : cases) {
    auto r = base64_decode(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), c.error) << c.in;
  }
  // Padding is required: "QQ==" decodes where "QQ" fails.
  EXPECT_EQ(base64_decode("QQ==").value(), std::vector<std::uint8_t>{'A'});
  EXPECT_EQ(base64_decode("QUI=").value(), (std::vector<std::uint8_t>{'A', 'B'}));
  // Empty input decodes to no bytes.
  EXPECT_TRUE(base64_decode("").value().empty());
}

}  // namespace
}  // namespace velmor::prefs
