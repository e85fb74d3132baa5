// Event names that pages may not emit.
#include <gtest/gtest.h>

#include <QString>

#include "bridge/host_events.hpp"

namespace velmor::bridge {
namespace {

TEST(HostEvents, OnlyTheHostRaisesItsOwnEvents) {
  for (const char* name : {"settings-changed", "settings-reset", "play-sound", "velmor://created", "velmor://error",
                           "velmor://close-requested", "velmor://anything"}) {
    EXPECT_TRUE(is_host_event(QString::fromUtf8(name))) << name;
  }
  // Near misses stay open to pages: a suffix, a different case, a single slash, and the empty
  // name.
  for (const char* name : {"NUDGE_RECEIVED", "BLOCK_UPDATED", "chat-notification-clicked", "file-upload-progress",
                           "settings-changed-x", "Play-Sound", "velmor:/x", ""}) {
    EXPECT_FALSE(is_host_event(QString::fromUtf8(name))) << name;
  }
}

}  // namespace
}  // namespace velmor::bridge
