/*
 * Checks HandOvers, which keeps bytes one window puts under a handle for a named target window.
 * Only that target may read them, the target or the sender may release them, and a byte limit
 * bounds what waits.
 */
#include <gtest/gtest.h>

#include "bridge/handover.hpp"

namespace velmor::bridge {
namespace {

TEST(HandOvers, OnlyTheTargetReadsAndTheBytesStayUntilReleased) {
  HandOvers h;
  auto put = h.put(QByteArray("file bytes"), QStringLiteral("chat-1"), QStringLiteral("main"));
  ASSERT_TRUE(put.error.isEmpty());
  EXPECT_EQ(h.read(put.handle, QStringLiteral("main")).data, QByteArray("file bytes"));
  // Reading does not consume the entry, so a retry gets the same bytes.
  EXPECT_EQ(h.read(put.handle, QStringLiteral("main")).data, QByteArray("file bytes"));  // read again (a retry)
  // Every other window, including the sender and an empty label, gets no data and an error.
  for (const char* other : {"chat-1", "chat-2", "options", ""}) {
    auto r = h.read(put.handle, QString::fromLatin1(other));
    EXPECT_FALSE(r.data) << other;
    EXPECT_FALSE(r.error.isEmpty());
  }
  // A window that is neither sender nor target cannot release; the ten bytes still count.
  EXPECT_FALSE(h.release(put.handle, QStringLiteral("chat-2")).isEmpty());
  EXPECT_EQ(h.total_bytes(), 10);
  EXPECT_TRUE(h.release(put.handle, QStringLiteral("main")).isEmpty());
  EXPECT_FALSE(h.read(put.handle, QStringLiteral("main")).data);
  EXPECT_EQ(h.total_bytes(), 0);
  // The window that handed the bytes over may take them back (an offer that went wrong).
  auto again = h.put(QByteArray("x"), QStringLiteral("chat-1"), QStringLiteral("main"));
  EXPECT_TRUE(h.release(again.handle, QStringLiteral("chat-1")).isEmpty());
  EXPECT_TRUE(h.release(again.handle, QStringLiteral("chat-1")).isEmpty());  // unknown: nothing to do
}

TEST(HandOvers, RefusesAMissingTargetAndBoundsTheBytesWaiting) {
  // With a 64-byte limit, two 32-byte puts fill it exactly and one more byte is refused, until
  // expire with zero age drops everything waiting.
  HandOvers h(64);
  EXPECT_FALSE(h.put(QByteArray("x"), QStringLiteral("chat-1"), QString()).error.isEmpty());
  QByteArray big(32, 'a');
  EXPECT_TRUE(h.put(big, QStringLiteral("chat-1"), QStringLiteral("main")).error.isEmpty());
  EXPECT_TRUE(h.put(big, QStringLiteral("chat-1"), QStringLiteral("main")).error.isEmpty());
  EXPECT_FALSE(h.put(QByteArray("y"), QStringLiteral("chat-1"), QStringLiteral("main")).error.isEmpty());
  h.expire(std::chrono::seconds(0));
  EXPECT_EQ(h.total_bytes(), 0);
  EXPECT_TRUE(h.put(QByteArray("y"), QStringLiteral("chat-1"), QStringLiteral("main")).error.isEmpty());
}

}  // namespace
}  // namespace velmor::bridge
