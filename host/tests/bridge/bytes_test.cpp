#include <gtest/gtest.h>

#include "bridge/bytes.hpp"

namespace velmor::bridge {
namespace {

TEST(BlobStore, ServesEachBlobOnce) {
  BlobStore blobs;
  const QString path = blobs.put(QByteArray("abc"));
  ASSERT_TRUE(path.startsWith(kBlobPathPrefix));
  const QString id = path.mid(int(qstrlen(kBlobPathPrefix)));
  EXPECT_EQ(blobs.take(id), QByteArray("abc"));
  EXPECT_FALSE(blobs.take(id));
  // Ids are not guessable from one another.
  EXPECT_NE(blobs.put({}), blobs.put({}));
}

TEST(BlobStore, ExpiresUnreadBlobs) {
  BlobStore blobs;
  const QString path = blobs.put(QByteArray("x"));
  blobs.expire(std::chrono::seconds(-1));
  EXPECT_FALSE(blobs.take(path.mid(int(qstrlen(kBlobPathPrefix)))));
}

TEST(ByteUploads, RejectsBadChunksAndUnknownIds) {
  ByteUploads uploads;
  EXPECT_FALSE(uploads.append({}, QStringLiteral("not base64!")).error.isEmpty());
  EXPECT_FALSE(uploads.append(QStringLiteral("nope"), QStringLiteral("AAAA")).error.isEmpty());
  auto ok = uploads.append({}, QStringLiteral("AAEC"));
  ASSERT_TRUE(ok.error.isEmpty());
  uploads.discard(ok.id);
  EXPECT_FALSE(uploads.take(ok.id));
  auto stale = uploads.append({}, QStringLiteral("AAEC"));
  uploads.expire(std::chrono::seconds(-1));
  EXPECT_FALSE(uploads.take(stale.id));
}

}  // namespace
}  // namespace velmor::bridge
