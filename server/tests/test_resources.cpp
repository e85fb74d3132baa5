/*
 * Checks request and content helpers. These cover multipart forms read in memory and from a body
 * file, RSS and Atom feeds, and download file names. They also cover UTF-8 length, prefix and
 * title cutting, start-up when a bot username is already taken, and the size readers for PNG and
 * JPEG heads. Small builders make the inputs: Form and FileFormFixture wrap a body in a request,
 * png_head_bytes and jpeg_bytes lay out image heads byte by byte. expect_sizes then runs a reader
 * over cases that expect a size or nothing.
 */
#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <fstream>
#include <functional>
#include <vector>

#include "api/multipart.hpp"
#include "api/news.hpp"
#include "api/png_head.hpp"
#include "api/text_fields.hpp"
#include "api/uploads.hpp"
#include "util/text.hpp"

using namespace velmor;
using namespace velmor::api;

namespace {
// A POST request with the given content type and body, wrapped as the Request that the multipart
// readers take.
struct Form {
  http::RawRequest raw{http::bhttp::verb::post, "/api/x", 11};
  std::optional<http::Request> req;
  // raw must hold its header and body before req is built from it. The empty map stands for the
  // route parameters.
  Form(const std::string& content_type, const std::string& body) {
    raw.set(http::bhttp::field::content_type, content_type);
    raw.body() = body;
    req.emplace(raw, "/api/x", std::map<std::string, std::string>{});
  }
};
}  // namespace

TEST(Multipart, ReadsFieldsAndFilesWithBinaryData) {
  // The explicit length keeps the NUL bytes. The CRLF and the line starting with two dashes must
  // stay inside the file's data, because they do not match the real delimiter.
  std::string bin("a\r\n--notboundary\r\n\0z", 21);
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"transfer_id\"\r\n\r\nabc-123\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r\\\"x.bin\"\r\nContent-Type: Application/Octet-Stream\r\n\r\n" +
      bin + "\r\n--XyZ--\r\n";
  // The boundary parameter may be quoted.
  Form f("multipart/form-data; boundary=\"XyZ\"", body);
  auto parts = parse_multipart(*f.req);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "transfer_id");
  EXPECT_EQ(parts[0].data, "abc-123");
  EXPECT_TRUE(parts[0].filename.empty());
  EXPECT_EQ(parts[1].filename, "r\"x.bin");
  EXPECT_EQ(parts[1].content_type, "application/octet-stream");
  EXPECT_EQ(std::string(parts[1].data), bin);
  // find_part points into the vector, or gives null when no part has that name.
  EXPECT_EQ(find_part(parts, "file"), &parts[1]);
  EXPECT_EQ(find_part(parts, "nope"), nullptr);
}

TEST(Multipart, RefusesMalformedForms) {
  const std::pair<const char*, std::string> cases[] = {
      {"application/json", "{}"},
      {"multipart/form-data", "--a\r\n\r\n"},                                                     // no boundary
      {"multipart/form-data; boundary=a", "no delimiter here"},                                  // no first delimiter
      {"multipart/form-data; boundary=a", "--a\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nunterminated"},
      {"multipart/form-data; boundary=a", "--a\r\nContent-Disposition: form-data\r\n\r\nv\r\n--a--"},  // part without name
      {"multipart/form-data; boundary=a", "--a\r\nContent-Disposition: form-data; name=\"x\""},        // header never ends
  };
  // Every malformed form must raise an ApiError with status 400. Any body that is accepted is
  // reported.
  for (const auto& [type, body] : cases) {
    Form f(type, body);
    try {
      parse_multipart(*f.req);
      ADD_FAILURE() << "accepted: " << body;
    } catch (const http::ApiError& e) {
      EXPECT_EQ(e.status(), 400u) << body;
    }
  }
}

namespace {
// The same form with its body in a file, as a route with body_to_file gets it.
struct FileFormFixture {
  http::RawRequest raw{http::bhttp::verb::post, "/api/x", 11};
  std::optional<http::Request> req;
  std::filesystem::path file;
  // Like Form, but the body is written to a temporary file with a random name, and body_file
  // points the request at it.
  FileFormFixture(const std::string& content_type, const std::string& body) {
    file = std::filesystem::temp_directory_path() / ("velmor-form-" + util::random_token(8) + ".body");
    std::ofstream(file, std::ios::binary) << body;
    raw.set(http::bhttp::field::content_type, content_type);
    req.emplace(raw, "/api/x", std::map<std::string, std::string>{});
    req->body_file = file;
  }
  // The body file is removed when the fixture is destroyed.
  ~FileFormFixture() { std::filesystem::remove(file); }
};
}  // namespace

// The file scanner reads with a bounded buffer: delimiters that straddle its pieces, binary data and every
// malformed form give what the in-memory reader gives.
TEST(Multipart, BodyFileScannerAgreesWithTheInMemoryReader) {
  std::vector<std::pair<std::string, std::string>> cases = {
      {"application/json", "{}"},
      {"multipart/form-data", "--a\r\n\r\n"},
      {"multipart/form-data; boundary=a", "no delimiter here"},
      {"multipart/form-data; boundary=a", "--a\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nunterminated"},
      {"multipart/form-data; boundary=a", "--a\r\nContent-Disposition: form-data\r\n\r\nv\r\n--a--"},
      {"multipart/form-data; boundary=a", "--a\r\nContent-Disposition: form-data; name=\"x\""},
  };
  std::string bin("a\r\n--notboundary\r\n\0z", 21);
  // Sizes just below, at and above multiples of 262144 bytes move the data's end and the closing
  // delimiter across the points where the scanner's pieces meet. Size 0 gives an empty file part.
  for (std::size_t size : {std::size_t{0}, std::size_t{21}, std::size_t{262144 - 200}, std::size_t{262144 - 130},
                           std::size_t{262144 - 125}, std::size_t{262144 - 118}, std::size_t{262144 - 6}, std::size_t{262144 - 3},
                           std::size_t{262144 - 1}, std::size_t{262144}, std::size_t{524288 - 10}, std::size_t{700001},
                           std::size_t{1048576 - 130}, std::size_t{1048576 - 120}, std::size_t{1048576 - 3},
                           std::size_t{1048576 + 7}, std::size_t{2097152 - 125}}) {
    std::string data;
    while (data.size() < size) data += bin;
    data.resize(size);
    cases.push_back({"multipart/form-data; boundary=\"XyZ\"",
                     "--XyZ\r\nContent-Disposition: form-data; name=\"transfer_id\"\r\n\r\nabc-123\r\n"
                     "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.bin\"\r\n"
                     "Content-Type: Application/Octet-Stream\r\n\r\n" + data + "\r\n--XyZ--\r\n"});
  }
  for (const auto& [type, body] : cases) {
    Form mem(type, body);
    FileFormFixture disk(type, body);
    std::optional<unsigned> mem_error, disk_error;
    std::vector<FormPart> parts;
    FileForm form;
    try { parts = parse_multipart(*mem.req); } catch (const http::ApiError& e) { mem_error = e.status(); }
    try { form = parse_multipart_file(*disk.req); } catch (const http::ApiError& e) { disk_error = e.status(); }
    // Both readers must fail with the same status, or both must succeed. The start of the body
    // labels a mismatch.
    ASSERT_EQ(mem_error, disk_error) << body.substr(0, 80);
    if (mem_error) continue;
    ASSERT_EQ(parts.size(), form.parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto& fp = form.parts[i];
      EXPECT_EQ(parts[i].name, fp.name);
      EXPECT_EQ(parts[i].filename, fp.filename);
      EXPECT_EQ(parts[i].content_type, fp.content_type);
      ASSERT_EQ(parts[i].data.size(), fp.size);
      // The file reader gives each part as an offset and a size into the body instead of its
      // bytes.
      EXPECT_EQ(std::string(parts[i].data), body.substr(fp.offset, fp.size));
      EXPECT_EQ(form.head(fp, 12), std::string(parts[i].data.substr(0, 12)));
      // text() is compared only for parts of at most kMaxValue bytes.
      if (fp.size <= FilePart::kMaxValue) {
        EXPECT_EQ(fp.text(), std::string(parts[i].data));
      }
    }
  }
}

TEST(NewsFeed, ParsesRssAndAtomItems) {
  std::string rss = R"(<?xml version="1.0"?><rss><channel><title>Feed</title>
    <item><title>First &amp; best</title><link>https://n.example/1</link>
      <description><![CDATA[<p>Some <b>bold</b> text</p>]]></description>
      <enclosure url="https://n.example/1.jpg" type="image/jpeg"/></item>
    <item><title>No link</title></item>
    <item><title>Script</title><link>javascript:alert(1)</link></item>
    <item><title>Second</title><link>http://n.example/2</link><description>Plain &amp; simple</description></item>
  </channel></rss>)";
  // Items with no link or a javascript: link are dropped, so two of the four remain. CDATA markup
  // is stripped and entities are decoded.
  auto a = parse_feed(rss, 10);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0]["title"], "First & best");
  EXPECT_EQ(a[0]["url"], "https://n.example/1");
  EXPECT_EQ(a[0]["description"], "Some bold text");
  // An enclosure's url becomes urlToImage. An item without an enclosure has no such key.
  EXPECT_EQ(a[0]["urlToImage"], "https://n.example/1.jpg");
  EXPECT_EQ(a[1]["title"], "Second");
  EXPECT_EQ(a[1]["description"], "Plain & simple");
  EXPECT_FALSE(a[1].contains("urlToImage"));

  std::string atom = R"(<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title>
    <entry><title>Atom one</title><link href="https://a.example/x"/><summary>Short</summary></entry>
    <entry><title>Atom two</title><link href="https://a.example/y"/></entry></feed>)";
  // The limit of 1 stops after the first entry.
  auto b = parse_feed(atom, 1);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["title"], "Atom one");
  EXPECT_EQ(b[0]["url"], "https://a.example/x");
  EXPECT_EQ(b[0]["description"], "Short");
}

TEST(Downloads, AttachmentNameIsSafeAndKeepsUtf8) {
  // The plain filename turns the quote, backslash, CR and LF into underscores, while filename*
  // percent-encodes those same bytes.
  EXPECT_EQ(attachment_disposition("a b\"c\\d\r\n.txt"),
            "attachment; filename=\"a b_c_d__.txt\"; filename*=UTF-8''a%20b%22c%5Cd%0D%0A.txt");
  // Each byte of a non-ASCII character becomes one underscore, so the two-byte é gives two.
  EXPECT_EQ(attachment_disposition("été.pdf"),
            "attachment; filename=\"__t__.pdf\"; filename*=UTF-8''%C3%A9t%C3%A9.pdf");
}

TEST(Text, Utf8LengthCountsCharacters) {
  EXPECT_EQ(utf8_length(""), 0);
  EXPECT_EQ(utf8_length("abc"), 3);
  EXPECT_EQ(utf8_length("été"), 3);
  // The emoji is four bytes but one character.
  EXPECT_EQ(utf8_length("😀x"), 2);
}

namespace {
// True when `s` is well-formed UTF-8 (no cut sequence at either end or inside).
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so 2 bytes. A continuation byte, or
    // a byte of 0xF8 or above, in lead position gives 0 and fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // i + n past the end means the last sequence was cut.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
std::string times(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}
}  // namespace

TEST(Text, PrefixByBytesNeverCutsACharacter) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab\xC3\xA9", 3, "ab"},                // 2-byte sequence straddling the limit
      {"ab\xC3\xA9", 4, "ab\xC3\xA9"},        // exactly at the limit
      {"a\xE2\x82\xAC", 2, "a"},              // 3-byte: one or two bytes would fit
      {"a\xE2\x82\xAC", 3, "a"},
      {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC"},
      {"a\xF0\x9F\x98\x80", 2, "a"},          // 4-byte: one, two or three bytes would fit
      {"a\xF0\x9F\x98\x80", 4, "a"},
      {"a\xF0\x9F\x98\x80" "b", 5, "a\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98\x80", 3, ""},
      {times("\xC3\xA9", 200), 255, times("\xC3\xA9", 127)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.max_bytes));
    // In the last case, 255 bytes hold 127 two-byte characters, since a 128th would need 256.
    std::string got = utf8_prefix(c.text, c.max_bytes);
    EXPECT_EQ(got, c.expected);
    EXPECT_LE(got.size(), c.max_bytes);
    EXPECT_TRUE(valid_utf8(got));
  }
}

TEST(Text, AiTitleIsCutAtFiftyCharactersNeverInsideOne) {
  const std::string a49 = times("a", 49);
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {times("a", 50), times("a", 50)},                          // at the limit: whole
      {times("a", 51), times("a", 50) + "..."},
      {a49 + "\xC3\xA9" "bc", a49 + "\xC3\xA9..."},              // 2-byte character as the 50th
      {a49 + "\xE2\x82\xAC" "bc", a49 + "\xE2\x82\xAC..."},      // 3-byte
      {a49 + "\xF0\x9F\x98\x80" "bc", a49 + "\xF0\x9F\x98\x80..."},  // 4-byte
      {a49 + "b\xF0\x9F\x98\x80", a49 + "b..."},                 // 4-byte as the 51st
      {times("\xC3\xA9", 50), times("\xC3\xA9", 50)},            // 50 characters in 100 bytes: whole
      {times("\xE2\x82\xAC", 51), times("\xE2\x82\xAC", 50) + "..."},
      {times("\xF0\x9F\x98\x80", 60), times("\xF0\x9F\x98\x80", 50) + "..."},
      // Cut back to the last space, past the first words.
      {times("word ", 12), times("word ", 9) + "word..."},
      {"  line one\nline\ttwo  ", "line one line two"},
  };
  // ai_title_from joins whitespace runs into one space and trims the ends. For twelve "word "
  // pieces, the 50-character prefix ends in a space after ten words, and cutting there leaves nine
  // "word " and a final "word" before the dots.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    std::string got = ai_title_from(c.content);
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(valid_utf8(got));
    // The dots are taken off before counting, so only the kept text is held to 50 characters.
    std::string body = got.size() >= 3 && got.ends_with("...") ? got.substr(0, got.size() - 3) : got;
    EXPECT_LE(utf8_length(body), 50);
  }
}

// The first App creates the database and its bot accounts. The test then frees the velmor-aria
// name and gives it to an ordinary account.
TEST(Bots, StartUpKeepsAnAccountThatHoldsABotName) {
  auto dir = std::filesystem::temp_directory_path() / ("velmor-bots-" + util::new_uuid());
  Config config;
  config.data_dir = dir;
  config.password_cost = auth::PasswordCost::Minimal;
  {
    // Each App lives in its own scope, so its database is closed before the next start opens the
    // same directory.
    App app(config);
    app.db->write([](db::Connection& c) {
      c.execute("DELETE FROM users WHERE username = 'velmor-aria'");
      c.execute("INSERT INTO users (id, email, username, created_at, updated_at) VALUES ('u1', 'aria@x.test', "
                "'velmor-aria', 't', 't')");
    });
  }
  {
    App app(config);  // must start although the name is taken
    auto rows = app.db->read([](db::Connection& c) {
      return c.query("SELECT username, is_ai_bot FROM users ORDER BY username");
    });
    // The ordinary account holding the bot name sorts first, and the next row is a bot.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["username"], "velmor-aria");
    EXPECT_EQ(rows[0]["is_ai_bot"], 0);
    EXPECT_EQ(rows[1]["is_ai_bot"], 1);
  }
  std::filesystem::remove_all(dir);
}

namespace {
// A PNG head as an encoder writes it, then `edit` applied to its bytes; the CRC is computed after the edit
// unless `keep_crc` (so that an edited field is refused for itself, not for its CRC).
std::string png_head_bytes(std::uint32_t w, std::uint32_t h, unsigned depth, unsigned colour,
                           const std::function<void(std::string&)>& edit = {}, bool keep_crc = false) {
  // Writes a 32-bit value as four big-endian bytes.
  auto be = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // Signature, length 13, the IHDR type, width, height, depth and colour type, then zero
  // compression, filter and interlace bytes: 29 bytes in front of the CRC.
  std::string b = std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + "IHDR" + be(w) + be(h) +
                  std::string{char(depth), char(colour), 0, 0, 0};
  auto crc = [&b] {
    boost::crc_32_type c;
    // The CRC covers the chunk type and data, the 17 bytes from offset 12. It is written at
    // offsets 29 to 32.
    c.process_bytes(b.data() + 12, 17);
    return c.checksum();
  };
  b += be(crc());
  if (edit) {
    edit(b);
    // A truncating edit leaves fewer than 33 bytes, and no CRC is written over it.
    if (!keep_crc && b.size() >= 33) b.replace(29, 4, be(crc()));
  }
  return b;
}
}  // namespace

namespace {
// A picture's bytes and the size its head reader must find in them, or nothing.
struct SizeCase {
  const char* what;
  std::string bytes;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
};
// read gives an optional head. Its presence must match the case, and when present its width and
// height must equal the expected size.
template <class Read>
void expect_sizes(const std::vector<SizeCase>& cases, Read read) {
  for (const auto& c : cases) {
    auto head = read(c.bytes);
    ASSERT_EQ(head.has_value(), c.size.has_value()) << c.what;
    if (head) {
      EXPECT_EQ(std::make_pair(head->width, head->height), *c.size) << c.what;
    }
  }
}
}  // namespace

TEST(PngHead, ReadsTheSizeOfAWellFormedHeadOnly) {
  // The edits use these offsets: 11 is the chunk length's low byte, 12 to 15 the chunk type, 16
  // the top width byte, 26 compression, 27 filter and 28 interlace. The wrong-CRC case keeps the
  // old CRC after changing a width byte.
  expect_sizes({
      {"the pad's picture", png_head_bytes(408, 45, 8, 6), {{408, 45}}},
      {"the head followed by more chunks", png_head_bytes(1, 1, 1, 0) + std::string("\0\0\0\0IEND", 8), {{1, 1}}},
      {"16-bit RGB, interlaced", png_head_bytes(7, 3, 16, 2, [](std::string& b) { b[28] = 1; }), {{7, 3}}},
      {"the largest size the format allows", png_head_bytes(0x7fffffff, 0x7fffffff, 8, 3), {{0x7fffffff, 0x7fffffff}}},
      {"one byte short", png_head_bytes(408, 45, 8, 6).substr(0, 32), std::nullopt},
      {"nothing", "", std::nullopt},
      {"another signature", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b[1] = 'J'; }), std::nullopt},
      {"a chunk length other than 13", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b[11] = 14; }), std::nullopt},
      {"another chunk first", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b.replace(12, 4, "IDAT"); }), std::nullopt},
      {"a wrong CRC", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b[16] = 1; }, true), std::nullopt},
      {"width 0", png_head_bytes(0, 45, 8, 6), std::nullopt},
      {"height 0", png_head_bytes(408, 0, 8, 6), std::nullopt},
      {"a width over 2^31 - 1", png_head_bytes(0x80000000u, 45, 8, 6), std::nullopt},
      {"a depth the colour type does not allow", png_head_bytes(408, 45, 4, 6), std::nullopt},
      {"an unknown colour type", png_head_bytes(408, 45, 8, 5), std::nullopt},
      {"compression method 1", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b[26] = 1; }), std::nullopt},
      {"filter method 1", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b[27] = 1; }), std::nullopt},
      {"interlace method 2", png_head_bytes(408, 45, 8, 6, [](std::string& b) { b[28] = 2; }), std::nullopt},
  }, [](std::string_view b) { return png_head(b); });
}

namespace {
// A JPEG's markers as a camera writes them up to the frame header: SOI, an APP1 segment of `app1` bytes
// (Exif), a quantisation table, then the frame header of `marker` with `components` components.
std::string jpeg_bytes(std::uint32_t w, std::uint32_t h, unsigned marker = 0xC0, unsigned components = 3,
                       std::size_t app1 = 16) {
  auto segment = [](unsigned m, const std::string& data) {
    std::size_t n = data.size() + 2;
    // A segment is the marker pair and a big-endian length that counts its own two bytes, followed
    // by the data.
    return std::string{'\xFF', char(m), char(n >> 8), char(n)} + data;
  };
  // Precision 8, then height and width in two bytes each, the component count, and three bytes per
  // component.
  std::string frame{8, char(h >> 8), char(h), char(w >> 8), char(w), char(components)};
  for (unsigned i = 0; i < components; ++i) frame += std::string{char(i + 1), 0x11, 0};
  // SOI, the APP1 segment padded to app1 bytes, a table segment, the frame segment, and a bare
  // scan marker with no length.
  return std::string("\xFF\xD8", 2) + segment(0xE1, "Exif" + std::string(app1 - 4, '\0')) +
         segment(0xDB, std::string(65, '\1')) + segment(marker, frame) + std::string("\xFF\xDA", 2);
}
}  // namespace

TEST(JpegFrame, ReadsTheSizeFromTheFirstFrameHeaderOnly) {
  const std::string base = jpeg_bytes(4000, 3000);
  // The offset of the frame marker, where the insert cases place their bytes.
  const std::size_t sof = base.find("\xFF\xC0");
  // The markers up to a segment of `marker` laid out as a frame header, without the scan that follows.
  const auto not_frame = [](unsigned marker) {
    std::string b = jpeg_bytes(9, 9, marker);
    // Drops the closing scan marker so that further segments can follow.
    return b.substr(0, b.size() - 2);
  };
  // DHT, JPG and DAC segments, each without its own SOI, come before a real frame and must be
  // skipped, as fill bytes and a restart marker are. A stuffed zero, a scan, an end of image or a
  // second SOI before the frame all give nothing. Three components make the frame length 17, so a
  // length byte of 18 is refused.
  expect_sizes({
      {"a 12 megapixel photo", base, {{4000, 3000}}},
      {"progressive (SOF2)", jpeg_bytes(640, 480, 0xC2), {{640, 480}}},
      {"lossless, arithmetic (SOF15)", jpeg_bytes(1, 1, 0xCF, 1), {{1, 1}}},
      {"the largest size the format allows", jpeg_bytes(65535, 65535), {{65535, 65535}}},
      {"after an Exif segment of 60 KiB", jpeg_bytes(20000, 20000, 0xC1, 3, 60 * 1024), {{20000, 20000}}},
      {"fill bytes before a marker", std::string(base).insert(sof, "\xFF\xFF\xFF"), {{4000, 3000}}},
      {"a restart marker between segments", std::string(base).insert(sof, "\xFF\xD0"), {{4000, 3000}}},
      {"DHT, JPG and DAC are no frame headers", not_frame(0xC4) + not_frame(0xC8).substr(2) + not_frame(0xCC).substr(2) +
                                                    jpeg_bytes(7, 5).substr(2), {{7, 5}}},
      {"nothing", "", std::nullopt},
      {"SOI alone", std::string("\xFF\xD8", 2), std::nullopt},
      {"not SOI first", std::string(base).replace(1, 1, "\xD9"), std::nullopt},
      {"the frame header cut short", base.substr(0, sof + 10), std::nullopt},
      {"a segment length past the end", base.substr(0, 8), std::nullopt},
      {"a segment length below 2", std::string(base).replace(4, 2, std::string("\0\1", 2)), std::nullopt},
      {"bytes where a marker belongs", std::string(base).insert(sof, "x"), std::nullopt},
      {"a stuffed zero where a marker belongs", std::string(base).insert(sof, std::string("\xFF\0", 2)), std::nullopt},
      {"a scan before the frame", std::string(base).insert(sof, std::string("\xFF\xDA\0\2", 4)), std::nullopt},
      {"the end of the image before the frame", std::string(base).insert(sof, "\xFF\xD9"), std::nullopt},
      {"a second SOI", std::string(base).insert(sof, "\xFF\xD8"), std::nullopt},
      {"a length that does not match the components", std::string(base).replace(sof + 3, 1, "\x12"), std::nullopt},
      {"no components", jpeg_bytes(640, 480, 0xC0, 0), std::nullopt},
      {"width 0", jpeg_bytes(0, 480), std::nullopt},
      {"height 0 (left to a DNL marker)", jpeg_bytes(640, 0), std::nullopt},
  }, [](std::string_view b) { return jpeg_frame(b); });
}
