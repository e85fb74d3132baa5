#include <gtest/gtest.h>

#include <QJsonObject>

#include "bridge/bridge.hpp"
#include "bridge/bytes.hpp"
#include "bridge/capabilities.hpp"

namespace velmor::bridge {
namespace {

QString id_of(const QString& path) { return path.mid(int(qstrlen(kBlobPathPrefix))); }

TEST(BlobStore, ServesEachBlobOnce) {
  BlobStore blobs;
  const auto put = blobs.put(QByteArray("abc"), "chat-u1");
  ASSERT_TRUE(put.error.isEmpty());
  ASSERT_TRUE(put.path.startsWith(kBlobPathPrefix));
  EXPECT_EQ(blobs.take(id_of(put.path)), QByteArray("abc"));
  EXPECT_FALSE(blobs.take(id_of(put.path)));
  EXPECT_EQ(blobs.total_bytes(), 0);
  // Ids are not guessable from one another.
  EXPECT_NE(blobs.put({}, "main").path, blobs.put({}, "main").path);
}

// Replies that no page reads are bounded in bytes and in number, expire, and go with their window;
// a refusal says why, and room comes back as blobs are read.
TEST(BlobStore, UnreadRepliesAreBounded) {
  BlobStore blobs(/*max_total_bytes=*/100, /*max_blobs=*/3);
  const auto a = blobs.put(QByteArray(60, 'a'), "chat-u1");
  ASSERT_TRUE(a.error.isEmpty());
  const auto too_big = blobs.put(QByteArray(41, 'b'), "chat-u1");
  EXPECT_TRUE(too_big.path.isEmpty());
  EXPECT_TRUE(too_big.error.contains("would hold more than 100 bytes")) << too_big.error.toStdString();
  EXPECT_TRUE(blobs.put(QByteArray(40, 'b'), "main").error.isEmpty());
  EXPECT_TRUE(blobs.put({}, "main").error.isEmpty());
  const auto fourth = blobs.put({}, "main");
  EXPECT_TRUE(fourth.error.contains("3 replies already wait")) << fourth.error.toStdString();
  EXPECT_EQ(blobs.count(), 3);

  ASSERT_TRUE(blobs.take(id_of(a.path)));
  EXPECT_TRUE(blobs.put(QByteArray(60, 'c'), "chat-u1").error.isEmpty());
  EXPECT_EQ(blobs.total_bytes(), 100);

  blobs.drop_owner("main");
  EXPECT_EQ(blobs.count(), 1);
  EXPECT_EQ(blobs.total_bytes(), 60);
  blobs.expire(std::chrono::seconds(-1));
  EXPECT_EQ(blobs.count(), 0);
  EXPECT_EQ(blobs.total_bytes(), 0);
}

TEST(ByteUploads, RejectsBadChunksAndUnknownIds) {
  ByteUploads uploads;
  EXPECT_FALSE(uploads.append({}, QStringLiteral("not base64!"), "main").error.isEmpty());
  EXPECT_FALSE(uploads.append(QStringLiteral("nope"), QStringLiteral("AAAA"), "main").error.isEmpty());
  auto ok = uploads.append({}, QStringLiteral("AAEC"), "main");
  ASSERT_TRUE(ok.error.isEmpty());
  uploads.discard(ok.id, "main");
  EXPECT_FALSE(uploads.take(ok.id, "main").data);
  auto stale = uploads.append({}, QStringLiteral("AAEC"), "main");
  uploads.expire(std::chrono::seconds(-1));
  EXPECT_FALSE(uploads.take(stale.id, "main").data);
  EXPECT_EQ(uploads.total_bytes(), 0);
}

// An upload belongs to the window that started it: another window can neither add to it, take
// it nor drop it, and it goes when its window goes.
TEST(ByteUploads, AnUploadBelongsToItsWindow) {
  ByteUploads uploads;
  const auto mine = uploads.append({}, QByteArray("abc").toBase64(), "chat-u1");
  ASSERT_TRUE(mine.error.isEmpty());
  const auto append = uploads.append(mine.id, QByteArray("x").toBase64(), "chat-u2");
  EXPECT_TRUE(append.error.contains("belongs to another window")) << append.error.toStdString();
  const auto taken = uploads.take(mine.id, "main");
  EXPECT_FALSE(taken.data);
  EXPECT_TRUE(taken.error.contains("belong to another window")) << taken.error.toStdString();
  uploads.discard(mine.id, "main");
  EXPECT_EQ(uploads.total_bytes(), 3);
  EXPECT_EQ(uploads.take(mine.id, "chat-u1").data, QByteArray("abc"));

  const auto gone = uploads.append({}, QByteArray("abc").toBase64(), "chat-u1");
  const auto other = uploads.append({}, QByteArray("de").toBase64(), "main");
  uploads.drop_owner("chat-u1");
  EXPECT_FALSE(uploads.take(gone.id, "chat-u1").data);
  EXPECT_EQ(uploads.take(other.id, "main").data, QByteArray("de"));
}

// Each upload and all uploads together are bounded. An upload that passes a bound is dropped at
// once (it could never be used), so its bytes do not wait for the expiry.
TEST(ByteUploads, EachUploadAndTheirTotalAreBounded) {
  ByteUploads uploads(/*max_upload_bytes=*/8, /*max_total_bytes=*/12);
  const QString six = QByteArray(6, 'a').toBase64();
  const QString three = QByteArray(3, 'b').toBase64();

  struct Step {
    const char* what;
    const char* window;
    int upload;  // index of an earlier step's upload to append to; -1: a new upload
    QString chunk;
    const char* error;  // part of the refusal, or empty
    qsizetype total_after;
  };
  const Step steps[] = {
      {"a first upload", "chat-u1", -1, six, "", 6},
      {"a second one", "chat-u2", -1, six, "", 12},
      {"a third passes the total", "main", -1, three, "would hold more than 12 bytes", 12},
      {"the first grows past its own bound and is dropped", "chat-u1", 0, three, "larger than 8 bytes", 6},
      {"room again", "main", -1, three, "", 9},
      {"the second grows past its own bound and is dropped", "chat-u2", 1, six, "larger than 8 bytes", 3},
  };
  std::vector<QString> ids;
  for (const auto& step : steps) {
    const QString id = step.upload < 0 ? QString() : ids.at(size_t(step.upload));
    const auto r = uploads.append(id, step.chunk, step.window);
    ids.push_back(r.id);
    if (*step.error) {
      EXPECT_TRUE(r.id.isEmpty()) << step.what;
      EXPECT_TRUE(r.error.contains(step.error)) << step.what << ": " << r.error.toStdString();
    } else {
      EXPECT_TRUE(r.error.isEmpty()) << step.what << ": " << r.error.toStdString();
    }
    EXPECT_EQ(uploads.total_bytes(), step.total_after) << step.what;
  }
  EXPECT_FALSE(uploads.take(ids[0], "chat-u1").data);
  EXPECT_FALSE(uploads.take(ids[1], "chat-u2").data);
  EXPECT_EQ(uploads.take(ids[4], "main").data, QByteArray(3, 'b'));
}

TEST(ByteUploads, TheTotalBoundIsChecked) {
  ByteUploads uploads(/*max_upload_bytes=*/8, /*max_total_bytes=*/10);
  const auto a = uploads.append({}, QByteArray(6, 'a').toBase64(), "chat-u1");
  ASSERT_TRUE(a.error.isEmpty());
  const auto b = uploads.append({}, QByteArray(2, 'b').toBase64(), "chat-u2");
  ASSERT_TRUE(b.error.isEmpty());
  // Within its own bound, but not within the total: refused, and the upload is dropped.
  const auto grow = uploads.append(b.id, QByteArray(3, 'c').toBase64(), "chat-u2");
  EXPECT_TRUE(grow.error.contains("uploads waiting for their call would hold more than 10 bytes")) << grow.error.toStdString();
  EXPECT_EQ(uploads.total_bytes(), 6);
}

// The page interface's raw chunk path is the append operation itself, so it is granted, refused
// and checked exactly as a call of that operation is.
TEST(Endpoint, ARawChunkIsTheAppendOperation) {
  std::vector<std::pair<QString, QJsonObject>> calls;
  Endpoint endpoint(nullptr, nullptr, [&](const CallContext&, const QString& name, const QJsonObject& args, Responder) {
    calls.emplace_back(name, args);
  });
  endpoint.upload(7, QStringLiteral("abc"), QStringLiteral("AAEC"));
  endpoint.upload(8, QString(), QStringLiteral("AA=="));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, QLatin1String("plugin:bytes|append"));
  EXPECT_EQ(calls[0].second, (QJsonObject{{"id", "abc"}, {"data", "AAEC"}}));
  EXPECT_EQ(calls[1].second.value("id").toString(), QString());
  // So a toast, which may not append, may not send raw chunks either.
  const CapabilityTable table({{"main-capability", {"main"}, {"bytes:default"}}, {"chat-capability", {"chat-*"}, {"bytes:default"}}},
                              {{kBytesComponent, {{kAppendOperation, true}}}});
  EXPECT_TRUE(table.check("notification-1", calls[0].first));
  EXPECT_FALSE(table.check("chat-u1", calls[0].first));
  EXPECT_FALSE(table.check("main", calls[0].first));
}

}  // namespace
}  // namespace velmor::bridge
