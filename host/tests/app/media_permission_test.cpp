#include "app/media_permission.hpp"

#include <gtest/gtest.h>

#include <QUrl>

namespace {

using velmor::app::media_permission_for;
using Page = QWebEnginePage;

TEST(MediaPermission, CameraAndMicrophoneOnlyForTheProgramsOwnPages) {
  struct Case {
    const char* origin;
    bool granted;
  };
  // A port, user info, another host or another scheme is each enough to deny, and so is an empty
  // URL.
  const Case cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost:8080", false},
      {"app://other", false},
      {"app://user@localhost", false},
      {"http://localhost", false},
      {"https://localhost", false},
      {"http://localhost:1420", false},
      {"http://127.0.0.1:8787", false},
      {"file:///", false},
      {"", false},
  };
  for (const auto& c : cases) {
    for (auto feature : {Page::MediaAudioCapture, Page::MediaVideoCapture, Page::MediaAudioVideoCapture}) {
      auto policy = media_permission_for(QUrl(QString::fromLatin1(c.origin)), feature);
      ASSERT_TRUE(policy.has_value()) << c.origin;
      EXPECT_EQ(*policy, c.granted ? Page::PermissionGrantedByUser : Page::PermissionDeniedByUser) << c.origin << " " << feature;
    }
  }
}

TEST(MediaPermission, OtherFeaturesAreNotDecidedHere) {
  for (auto feature : {Page::Geolocation, Page::Notifications, Page::DesktopVideoCapture, Page::DesktopAudioVideoCapture,
                       Page::MouseLock})
    EXPECT_FALSE(media_permission_for(QUrl(QStringLiteral("app://localhost")), feature).has_value()) << feature;
}

}  // namespace
