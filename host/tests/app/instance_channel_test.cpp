// The instance channel as a hostile local process sees it: only the one short "show" request is
// taken, anything else (garbage, too many bytes, too slow, too many clients) is dropped without
// showing anything and without stopping the channel for the next start.
#include "app/instance_channel.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

namespace {

using velmor::app::ask_running_instance_to_show;
using velmor::app::InstanceChannel;
using velmor::app::instance_channel_name;
using namespace std::chrono_literals;

QCoreApplication& qt() {
  static int argc = 1;
  static char arg0[] = "velmor-app-tests";
  static char* argv[] = {arg0, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or `limit_ms` has passed; whether it held.
bool pump_until(const std::function<bool()>& done, int limit_ms = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class InstanceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt();
    ASSERT_TRUE(dir_.isValid());
    // A private runtime folder keeps the socket out of everybody else's way.
    qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    name_ = instance_channel_name(std::filesystem::path(dir_.path().toStdString()) / "profile");
    channel_ = std::make_unique<InstanceChannel>([this] { ++shows_; });
    auto error = channel_->listen(name_);
    ASSERT_FALSE(error.has_value()) << error->toStdString();
  }

  // A second start run the way the program runs it (blocking, on a thread of its own) while the
  // channel's thread serves events.
  bool second_start(std::chrono::milliseconds budget = 2000ms) {
    auto asked = std::async(std::launch::async, [this, budget] { return ask_running_instance_to_show(name_, budget); });
    EXPECT_TRUE(pump_until([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10000));
    return asked.get();
  }

  // A raw client that connects and sends `bytes`; the channel's answer and whether it hung up.
  struct Raw {
    std::unique_ptr<QLocalSocket> socket = std::make_unique<QLocalSocket>();
    QByteArray answer;
    bool closed = false;
  };
  std::unique_ptr<Raw> connect_raw(const QByteArray& bytes) {
    auto raw = std::make_unique<Raw>();
    Raw* r = raw.get();
    QObject::connect(r->socket.get(), &QLocalSocket::readyRead, [r] { r->answer += r->socket->readAll(); });
    QObject::connect(r->socket.get(), &QLocalSocket::disconnected, [r] { r->closed = true; });
    r->socket->connectToServer(name_);
    EXPECT_TRUE(pump_until([r] { return r->socket->state() == QLocalSocket::ConnectedState; }));
    if (!bytes.isEmpty()) r->socket->write(bytes);
    return raw;
  }

  QTemporaryDir dir_;
  QString name_;
  std::unique_ptr<InstanceChannel> channel_;
  int shows_ = 0;
};

TEST_F(InstanceChannelTest, ASecondStartIsAnsweredAndShowsOnce) {
  EXPECT_TRUE(second_start());
  EXPECT_EQ(shows_, 1);
  EXPECT_TRUE(second_start());
  EXPECT_EQ(shows_, 2);
}

TEST_F(InstanceChannelTest, TheRequestMayArriveInPieces) {
  auto raw = connect_raw("sh");
  pump_until([] { return false; }, 100);
  raw->socket->write("ow\n");
  ASSERT_TRUE(pump_until([&] { return raw->closed; }));
  EXPECT_EQ(raw->answer, QByteArray("ok\n"));
  EXPECT_EQ(shows_, 1);
}

TEST_F(InstanceChannelTest, RefusesEverythingButTheOneShortRequest) {
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const std::vector<Case> cases = {
      {"garbage", "hello\n"},
      {"another request", "quit\n"},
      {"no line break but more", "showx"},
      {"the request twice", "show\nshow\n"},
      {"the request and more", "show\n" + QByteArray(4096, 'x')},
      {"a megabyte", QByteArray(1 << 20, 's')},
      {"a zero byte", QByteArray("sh\0w\n", 5)},
      {"upper case", "SHOW\n"},
      {"a carriage return", "show\r\n"},
  };
  for (const auto& c : cases) {
    auto raw = connect_raw(c.bytes);
    EXPECT_TRUE(pump_until([&] { return raw->closed; })) << c.what;
    EXPECT_TRUE(raw->answer.isEmpty()) << c.what;
  }
  EXPECT_EQ(shows_, 0);
  // Nothing of it stopped the channel.
  EXPECT_TRUE(second_start());
  EXPECT_EQ(shows_, 1);
}

TEST_F(InstanceChannelTest, DropsASlowOrSilentClientAtTheDeadline) {
  auto silent = connect_raw({});
  auto slow = connect_raw("sho");
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(pump_until([&] { return silent->closed && slow->closed; }, InstanceChannel::kRequestTimeoutMs * 10));
  EXPECT_GE(clock.elapsed(), InstanceChannel::kRequestTimeoutMs / 2);
  EXPECT_TRUE(slow->answer.isEmpty());
  // The rest of the request after the deadline is not taken.
  slow->socket->write("w\n");
  pump_until([] { return false; }, 100);
  EXPECT_EQ(shows_, 0);
  EXPECT_TRUE(second_start());
  EXPECT_EQ(shows_, 1);
}

// Local processes that connect, say nothing and connect again as soon as they are dropped, holding
// every slot and more: a real start is still answered, well within its budget, every time.
TEST_F(InstanceChannelTest, SilentClientsThatReconnectDoNotKeepAStartOut) {
  struct Case {
    const char* what;
    int clients;
    QByteArray says;  // what each sends before it goes silent
  };
  const std::vector<Case> cases = {
      {"as many silent clients as slots", InstanceChannel::kMaxClients, {}},
      {"twice as many silent clients", 2 * InstanceChannel::kMaxClients, {}},
      {"clients that send part of the request and stop", InstanceChannel::kMaxClients, "sho"},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<QLocalSocket>> holders;
    int reconnects = 0;
    for (int i = 0; i < c.clients; ++i) {
      auto socket = std::make_unique<QLocalSocket>();
      QLocalSocket* s = socket.get();
      QObject::connect(s, &QLocalSocket::connected, [s, &c] {
        if (!c.says.isEmpty()) s->write(c.says);
      });
      QObject::connect(s, &QLocalSocket::disconnected, [this, s, &reconnects] {
        ++reconnects;
        s->connectToServer(name_);
      });
      s->connectToServer(name_);
      holders.push_back(std::move(socket));
    }
    pump_until([] { return false; }, 100);
    for (int round = 0; round < 3; ++round) {
      QElapsedTimer clock;
      clock.start();
      EXPECT_TRUE(second_start()) << c.what << ", round " << round;
      EXPECT_LT(clock.elapsed(), 1000) << c.what;
    }
    EXPECT_EQ(shows_, 3) << c.what;
    shows_ = 0;
    for (auto& h : holders) {
      QObject::disconnect(h.get(), &QLocalSocket::disconnected, nullptr, nullptr);
      h->abort();
    }
    // The holders did take the slots: the channel had to drop some of them for the starts.
    if (c.clients > InstanceChannel::kMaxClients) {
      EXPECT_GT(reconnects, 0) << c.what;
    }
    pump_until([] { return false; }, 50);
  }
}

// A client that has sent part of the request keeps its slot before a silent one does.
TEST_F(InstanceChannelTest, TheOldestSilentClientMakesRoomFirst) {
  auto talking = connect_raw("sh");
  std::vector<std::unique_ptr<Raw>> silent;
  for (int i = 1; i < InstanceChannel::kMaxClients; ++i) silent.push_back(connect_raw({}));
  pump_until([] { return false; }, 100);
  auto late = connect_raw({});
  ASSERT_TRUE(pump_until([&] { return silent.front()->closed; }, InstanceChannel::kRequestTimeoutMs / 2));
  EXPECT_FALSE(talking->closed);
  for (size_t i = 1; i < silent.size(); ++i) EXPECT_FALSE(silent[i]->closed) << i;
  talking->socket->write("ow\n");
  ASSERT_TRUE(pump_until([&] { return talking->closed; }, InstanceChannel::kRequestTimeoutMs / 2));
  EXPECT_EQ(talking->answer, QByteArray("ok\n"));
  EXPECT_EQ(shows_, 1);
}

TEST_F(InstanceChannelTest, ASecondStartWaitsForAChannelThatIsNotListeningYet) {
  channel_.reset();
  EXPECT_FALSE(second_start(300ms));
  channel_ = std::make_unique<InstanceChannel>([this] { ++shows_; });
  auto asked = std::async(std::launch::async, [this] { return ask_running_instance_to_show(name_, 5000ms); });
  pump_until([] { return false; }, 300);
  ASSERT_FALSE(channel_->listen(name_).has_value());
  ASSERT_TRUE(pump_until([&] { return asked.wait_for(0s) == std::future_status::ready; }, 10000));
  EXPECT_TRUE(asked.get());
  EXPECT_EQ(shows_, 1);
}

#if !defined(_WIN32)
TEST_F(InstanceChannelTest, TakesOverANameLeftByAProcessThatEnded) {
  const QString path = channel_->server_path();
  channel_.reset();
  // What a killed process leaves: the socket's file, with nobody listening.
  QFile left(path);
  ASSERT_TRUE(left.open(QIODevice::WriteOnly));
  left.close();
  channel_ = std::make_unique<InstanceChannel>([this] { ++shows_; });
  auto error = channel_->listen(name_);
  ASSERT_FALSE(error.has_value()) << error->toStdString();
  EXPECT_TRUE(second_start());
  EXPECT_EQ(shows_, 1);
}

TEST_F(InstanceChannelTest, TheSocketIsTheUsersOnly) {
  const QFileInfo socket(channel_->server_path());
  ASSERT_TRUE(socket.exists());
  EXPECT_TRUE(socket.absoluteFilePath().startsWith(dir_.path()));
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_EQ(socket.permissions() & others, QFileDevice::Permissions{});
}
#endif

TEST(InstanceChannelName, IsShortAndTellsProfilesApart) {
  qt();
  const std::filesystem::path deep =
      std::filesystem::path("/home") / std::string(300, 'd') / "com.pelkamo.velmor-messenger" / "profiles" / "work";
  const QString a = instance_channel_name(deep);
  EXPECT_EQ(a, instance_channel_name(deep));
  EXPECT_NE(a, instance_channel_name(deep.parent_path() / "home"));
  EXPECT_LE(a.toUtf8().size(), 100);
  EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral("velmor-")));
  EXPECT_FALSE(a.contains(QStringLiteral("ddd")));
}

}  // namespace
