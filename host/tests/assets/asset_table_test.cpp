/*
 * Checks the compressed asset table and the app scheme built on it. content_type_for picks a type
 * from the extension. The table's find looks up exact keys, and decompress turns an entry back
 * into its plain bytes or returns nothing. AppSchemeHandler::resolve combines lookup,
 * decompression and type. Bodies are compared with the same relative files under
 * VELMOR_ASSET_FIXTURE.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/asset_table.hpp"
#include "assets/scheme_handler.hpp"

const velmor::assets::AssetTable& fixture_assets();

namespace {

using velmor::assets::AssetTable;

std::string read_fixture(const std::string& rel) {
  std::ifstream in(std::filesystem::path(VELMOR_ASSET_FIXTURE) / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AssetContentType, ByExtension) {
  // Only the last path component's extension counts, so "/dir.js/file" is octet-stream. woff and
  // woff2 share one type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/window-Ct-I3ReX.js", "text/javascript"},
      {"/assets/window-abc.css", "text/css"},
      {"/qiv-logo.png", "image/png"},
      {"/emoticons/cat.gif", "image/gif"},
      {"/sounds/nudge.mp3", "audio/mpeg"},
      {"/fonts/verdana.woff", "application/font-woff"},
      {"/fonts/verdana.woff2", "application/font-woff"},
      {"/fonts/verdana.ttf", "application/font-sfnt"},
      {"/README", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(velmor::assets::content_type_for(path), type) << path;
}

TEST(AssetTable, FindsEveryFileByExactKey) {
  const AssetTable& table = fixture_assets();
  // "/empty.css" covers a zero-length body. The count of five says the fixture holds exactly these
  // keys.
  for (const char* key : {"/index.html", "/assets/window-Ct-I3ReX.js", "/sounds/new_mesage.mp3", "/emoticons/cat.gif",
                          "/empty.css"}) {
    const auto* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key;
    const auto plain = velmor::assets::decompress(*entry);
    ASSERT_TRUE(plain.has_value()) << key;
    EXPECT_EQ(*plain, read_fixture(std::string(key).substr(1))) << key;
  }
  EXPECT_EQ(table.entries().size(), 5u);
}

TEST(AssetTable, MissesWhatIsNotAKey) {
  const AssetTable& table = fixture_assets();
  // Lookup is exact: case, a missing leading slash, one letter's difference, a query, a trailing
  // slash or a bare folder all miss.
  for (const char* key : {"/INDEX.html", "/Index.html", "index.html", "/sounds/new_message.mp3", "/", "",
                          "/assets/", "/index.html?x=1", "/emoticons/cat.gif/"}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
  }
}

TEST(AssetTable, IncompressibleBodyStaysByteExactAndBarelyGrows) {
  const auto* entry = fixture_assets().find("/sounds/new_mesage.mp3");
  ASSERT_NE(entry, nullptr);
  // Stored sizes are allowed at most five bytes over the plain size, so a 10000-byte sound is
  // stored in at most 10005 bytes.
  EXPECT_LE(entry->body_size, entry->plain_size + 5);
  EXPECT_EQ(*velmor::assets::decompress(*entry), read_fixture("sounds/new_mesage.mp3"));
}

TEST(AssetTable, CorruptBodyIsRefused) {
  const auto* entry = fixture_assets().find("/index.html");
  ASSERT_NE(entry, nullptr);
  std::string broken(reinterpret_cast<const char*>(entry->body), entry->body_size);
  // One middle byte is flipped. The copy points at the broken buffer, which must outlive it.
  // Either a refusal or a different output passes.
  broken[broken.size() / 2] ^= 0x5a;
  const velmor::assets::AssetEntry copy{entry->key, reinterpret_cast<const unsigned char*>(broken.data()),
                                        broken.size(), entry->plain_size};
  const auto out = velmor::assets::decompress(copy);
  EXPECT_TRUE(!out.has_value() || *out != read_fixture("index.html"));
}

TEST(AssetTable, GeneratedSourceDependsOnlyOnContent) {
  // The same files in another order give identical source.
  std::vector<velmor::assets::GeneratedFile> a{{"/b.js", "b"}, {"/a.html", "a"}};
  std::vector<velmor::assets::GeneratedFile> b{{"/a.html", "a"}, {"/b.js", "b"}};
  EXPECT_EQ(velmor::assets::generate_table_source(a, "t"), velmor::assets::generate_table_source(b, "t"));
}

TEST(AssetScheme, RequestPathLeavesQueryAndFragmentOut) {
  // A query or fragment never reaches the asset key, even a percent-encoded one.
  const std::pair<const char*, const char*> cases[] = {
      {"app://localhost/assets/window-Ct-I3ReX.js", "/assets/window-Ct-I3ReX.js"},
      {"app://localhost/assets/window-Ct-I3ReX.js?v=2", "/assets/window-Ct-I3ReX.js"},
      {"app://localhost/notification.html?message=Hi%20there&description=x&sender=Ann#top", "/notification.html"},
      {"app://localhost/emoticons/cat.gif#frame", "/emoticons/cat.gif"},
  };
  for (const auto& [url, path] : cases) {
    EXPECT_EQ(velmor::assets::asset_path_for(QUrl(QString::fromLatin1(url))).toStdString(), path) << url;
  }
}

TEST(AssetScheme, ResolvesTypeAndBody) {
  // An empty asset resolves to a reply with an empty body, which is not the same as a missing one.
  velmor::assets::AppSchemeHandler handler(fixture_assets());
  const auto reply = handler.resolve(QStringLiteral("/assets/window-Ct-I3ReX.js"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->content_type.toStdString(), "text/javascript");
  EXPECT_EQ(reply->body.toStdString(), read_fixture("assets/window-Ct-I3ReX.js"));
  EXPECT_FALSE(handler.resolve(QStringLiteral("/assets/WINDOW-Ct-I3ReX.js")).has_value());
  const auto empty = handler.resolve(QStringLiteral("/empty.css"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->body.isEmpty());
}

}  // namespace
