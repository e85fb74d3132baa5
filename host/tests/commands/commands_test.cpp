#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "app/window_options.hpp"
#include "commands/commands.hpp"

namespace velmor::commands {
namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesUtf8Bytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ann & Bob", "Ann%20%26%20Bob"},
      {"é", "%C3%A9"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"", ""},
      {"100%/?#=+", "100%25%2F%3F%23%3D%2B"},
      {"日本", "%E6%97%A5%E6%9C%AC"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(QString::fromUtf8(in)).toStdString(), out) << in;
}

TEST(ChatWindowRequest, LabelAddressAndTitle) {
  auto named = chat_window_request("u1", QStringLiteral("Ann & Bob"));
  EXPECT_EQ(named.label, "chat-u1");
  EXPECT_EQ(named.url, "chat-window.html?contactUserId=u1&contactName=Ann%20%26%20Bob");
  EXPECT_EQ(named.title, "Ann & Bob");

  auto unnamed = chat_window_request("u1", std::nullopt);
  EXPECT_EQ(unnamed.url, "chat-window.html?contactId=u1");
  EXPECT_EQ(unnamed.title, "u1");

  auto empty = chat_window_request("u1", QString());
  EXPECT_EQ(empty.url, "chat-window.html?contactUserId=u1&contactName=");
  EXPECT_TRUE(empty.title.isEmpty());
}

TEST(WindowLabels, LettersDigitsAndFourMarks) {
  for (const char* ok : {"main", "chat-u1", "notification-1734350000000", "a/b:c_d", "X9"}) {
    EXPECT_TRUE(app::is_valid_window_label(ok)) << ok;
  }
  for (const char* bad : {"", "chat-u 1", "chat-é", "a.b", "a?b", "chat-u1\n"}) {
    EXPECT_FALSE(app::is_valid_window_label(QString::fromUtf8(bad))) << bad;
  }
  EXPECT_FALSE(app::is_valid_window_label(chat_window_request("with space", std::nullopt).label));
}

TEST(Sounds, TableIsExactAndCaseSensitive) {
  const std::pair<const char*, const char*> table[] = {
      {"nudge", "nudge.mp3"},
      {"message", "new_mesage.mp3"},
      {"video_call", "video_call.mp3"},
      {"contact_online", "contact_online.mp3"},
      {"contact_offline", "contact_online.mp3"},
  };
  for (const auto& [type, file] : table) EXPECT_EQ(sound_file_for_type(type), QString(file)) << type;
  for (const char* unknown : {"Message", "nudge ", "", "ring"}) EXPECT_FALSE(sound_file_for_type(unknown)) << unknown;
}

TEST(Sounds, VolumeIsClampedAndWidenedFromFloat) {
  EXPECT_EQ(clamp_volume(0.8f), 0.800000011920929);
  EXPECT_EQ(QString::number(clamp_volume(0.8f), 'g', 17), "0.80000001192092896");
  EXPECT_EQ(clamp_volume(0.5f), 0.5);
  EXPECT_EQ(clamp_volume(0.25f), 0.25);
  EXPECT_EQ(clamp_volume(1.7f), 1.0);
  EXPECT_EQ(clamp_volume(-0.2f), 0.0);
  EXPECT_EQ(clamp_volume(std::numeric_limits<float>::infinity()), 1.0);
  EXPECT_EQ(clamp_volume(-std::numeric_limits<float>::infinity()), 0.0);
}

TEST(Files, PlainFileNames) {
  for (const char* ok : {"report.pdf", "a", "..a", "a..", "voice 1.wav", "é.txt"}) {
    EXPECT_TRUE(is_plain_file_name(QString::fromUtf8(ok))) << ok;
  }
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "/etc/passwd", "../x"}) {
    EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  }
}

#if !defined(_WIN32)
// The Downloads folder follows HOME and the XDG configuration here.
class FilesInTempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    old_home_ = qgetenv("HOME");
    old_config_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
  }
  void TearDown() override {
    qputenv("HOME", old_home_);
    qputenv("XDG_CONFIG_HOME", old_config_);
  }
  QTemporaryDir home_;
  QByteArray old_home_, old_config_;
};

TEST_F(FilesInTempHome, SaveWritesReplacesAndRefusesPaths) {
  auto first = save_file(QByteArray("%PDF"), "report.pdf");
  ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
  EXPECT_EQ(first.path, home_.path() + "/Downloads/report.pdf");
  auto second = save_file(QByteArray("x"), "report.pdf");
  ASSERT_TRUE(second.error.isEmpty());
  QFile f(second.path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("x"));

  auto empty = save_file({}, "empty.bin");
  ASSERT_TRUE(empty.error.isEmpty());
  EXPECT_EQ(QFileInfo(empty.path).size(), 0);

  for (const char* bad : {"..", "../escape", "a\\b", "c:d"}) {
    auto refused = save_file(QByteArray("no"), bad);
    EXPECT_TRUE(refused.error.startsWith("Failed to write file: ")) << bad;
    EXPECT_TRUE(refused.path.isEmpty());
  }
  EXPECT_FALSE(QFile::exists(home_.path() + "/escape"));
}

TEST_F(FilesInTempHome, ReadGivesBytesOrTheErrorWithThePathAsGiven) {
  const QString path = home_.path() + "/clip.wav";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray("\x00\x01\xff", 3));
  f.close();
  auto read = read_file_bytes(path);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.data, QByteArray("\x00\x01\xff", 3));

  auto folder = read_file_bytes(home_.path());
  EXPECT_FALSE(folder.ok);
  EXPECT_TRUE(folder.error.startsWith("Failed to read file '" + home_.path() + "': ")) << folder.error.toStdString();

  auto missing = read_file_bytes("no/such file.wav");
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.error.startsWith("Failed to read file 'no/such file.wav': ")) << missing.error.toStdString();
}

// Only regular files up to the limit: a pipe would block for ever, a device never ends.
TEST_F(FilesInTempHome, ReadRefusesWhatIsNotARegularFileOrTooLarge) {
  const QString fifo = home_.path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const QString big = home_.path() + "/big.bin";
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kMaxReadFileBytes + 1));  // sparse: no disk space used
  }
  const struct {
    QString path;
    const char* cause;
  } cases[] = {
      {fifo, "it is a named pipe, not a regular file"},
      {QStringLiteral("/dev/zero"), "it is a device, not a regular file"},
      {home_.path(), "it is a directory, not a regular file"},
      {big, "the file is larger than 100 MiB, the most that can be read"},
  };
  for (const auto& c : cases) {
    auto read = read_file_bytes(c.path);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, QStringLiteral("Failed to read file '%1': %2").arg(c.path, QLatin1String(c.cause)));
    EXPECT_TRUE(read.data.isEmpty());
  }
}

#endif

}  // namespace
}  // namespace velmor::commands
