#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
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

QByteArray contents(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void write(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Everything in the Downloads folder apart from what the test put there: no temporary file stays.
QStringList downloads_entries(const QString& home) {
  return QDir(home + "/Downloads").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Replacing a name replaces the name itself: a symbolic link there is replaced by the file and
// what it pointed at stays as it was; a folder of that name is refused and kept.
TEST_F(FilesInTempHome, SaveReplacesALinkInsteadOfWritingThroughIt) {
  const QString downloads = home_.path() + "/Downloads";
  ASSERT_TRUE(QDir().mkpath(downloads + "/folder.bin"));
  const QString outside = home_.path() + "/outside.txt";
  write(outside, "precious");
  ASSERT_TRUE(QFile::link(outside, downloads + "/link.txt"));
  ASSERT_TRUE(QFile::link(home_.path() + "/nowhere.txt", downloads + "/dangling.txt"));

  for (const char* name : {"link.txt", "dangling.txt"}) {
    auto saved = save_file(QByteArray("new bytes"), name);
    ASSERT_TRUE(saved.error.isEmpty()) << name << ": " << saved.error.toStdString();
    EXPECT_EQ(saved.path, downloads + "/" + name);
    EXPECT_FALSE(QFileInfo(saved.path).isSymLink()) << name;
    EXPECT_EQ(contents(saved.path), QByteArray("new bytes")) << name;
  }
  EXPECT_EQ(contents(outside), QByteArray("precious"));
  EXPECT_FALSE(QFile::exists(home_.path() + "/nowhere.txt"));

  auto folder = save_file(QByteArray("x"), "folder.bin");
  EXPECT_EQ(folder.error, QStringLiteral("Failed to write file: a folder has that name"));
  EXPECT_TRUE(QFileInfo(downloads + "/folder.bin").isDir());
  EXPECT_EQ(downloads_entries(home_.path()), (QStringList{"dangling.txt", "folder.bin", "link.txt"}));
}

TEST(Files, NumberedNamesKeepTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"small.bin", "small (1).bin"}, {"noext", "noext (1)"},        {".profile", ".profile (1)"},
      {"a.tar.gz", "a.tar (1).gz"},   {"trailing.", "trailing (1)."}, {"voice 1.wav", "voice 1 (1).wav"},
  };
  for (const auto& [name, numbered] : cases) EXPECT_EQ(numbered_file_name(name, 1), QString(numbered)) << name;
  EXPECT_EQ(numbered_file_name("small.bin", 12), QString("small (12).bin"));
}

// A received file never replaces another: it takes the first free name, passing over files,
// folders and links (which are never followed), and a hostile name still cannot leave Downloads.
TEST_F(FilesInTempHome, SaveUnderAFreeNameKeepsWhatIsThere) {
  const QString downloads = home_.path() + "/Downloads";
  const QString outside = home_.path() + "/outside.bin";
  write(outside, "precious");
  auto first = save_file(QByteArray(1024, 'a'), "small.bin", SaveMode::FreeName);
  ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
  EXPECT_EQ(first.path, downloads + "/small.bin");
  auto second = save_file(QByteArray("seventeen bytes!!"), "small.bin", SaveMode::FreeName);
  EXPECT_EQ(second.path, downloads + "/small (1).bin");
  ASSERT_TRUE(QFile::link(outside, downloads + "/small (2).bin"));
  ASSERT_TRUE(QDir().mkpath(downloads + "/small (3).bin"));
  auto third = save_file(QByteArray("third"), "small.bin", SaveMode::FreeName);
  EXPECT_EQ(third.path, downloads + "/small (4).bin");

  EXPECT_EQ(contents(first.path), QByteArray(1024, 'a'));
  EXPECT_EQ(contents(second.path), QByteArray("seventeen bytes!!"));
  EXPECT_EQ(contents(third.path), QByteArray("third"));
  EXPECT_EQ(contents(outside), QByteArray("precious"));
  // A plain replace still replaces.
  EXPECT_EQ(save_file(QByteArray("again"), "small.bin").path, first.path);
  EXPECT_EQ(contents(first.path), QByteArray("again"));

  for (const char* bad : {"..", "../escape.bin", "a\\b", "c:d", ""}) {
    auto refused = save_file(QByteArray("no"), bad, SaveMode::FreeName);
    EXPECT_TRUE(refused.error.startsWith("Failed to write file: ")) << bad;
    EXPECT_TRUE(refused.path.isEmpty());
  }
  EXPECT_FALSE(QFile::exists(home_.path() + "/escape.bin"));
  EXPECT_EQ(downloads_entries(home_.path()),
            (QStringList{"small (1).bin", "small (2).bin", "small (3).bin", "small (4).bin", "small.bin"}));
}

// Saves of one name at the same time each take a name of their own and keep their own bytes.
TEST_F(FilesInTempHome, SavesAtOnceNeverShareAFreeName) {
  constexpr int kSaves = 8;
  std::vector<SaveResult> results(kSaves);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSaves; ++i) {
    threads.emplace_back([&results, i] { results[size_t(i)] = save_file(QByteArray(4096 * (i + 1), char('a' + i)), "same.bin", SaveMode::FreeName); });
  }
  for (auto& t : threads) t.join();
  std::set<QString> paths;
  for (int i = 0; i < kSaves; ++i) {
    const auto& r = results[size_t(i)];
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    paths.insert(r.path);
    EXPECT_EQ(contents(r.path), QByteArray(4096 * (i + 1), char('a' + i))) << r.path.toStdString();
  }
  EXPECT_EQ(paths.size(), size_t(kSaves));
  EXPECT_EQ(downloads_entries(home_.path()).size(), kSaves);
}

// A save under a free name is written to a temporary file and renamed into its name: a write that
// fails leaves neither a part of the file nor the temporary one, and a temporary file that a stopped
// save left behind takes no name from the next one.
TEST_F(FilesInTempHome, SaveUnderAFreeNameWritesATemporaryFileAndRenamesIt) {
  const QString downloads = home_.path() + "/Downloads";
  ASSERT_TRUE(QDir().mkpath(downloads));
  const QString stale = downloads + "/" + kSaveTemporaryPrefix + "left01";
  write(stale, "half of an earlier save");
  auto saved = save_file(QByteArray("whole"), "report.pdf", SaveMode::FreeName);
  ASSERT_TRUE(saved.error.isEmpty()) << saved.error.toStdString();
  EXPECT_EQ(saved.path, downloads + "/report.pdf");
  EXPECT_EQ(contents(saved.path), QByteArray("whole"));

  // The file system refuses the bytes past 64 KiB (as a full disk would): nothing new stays.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = save_file(QByteArray(1024 * 1024, 'x'), "report.pdf", SaveMode::FreeName);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed.error.startsWith("Failed to write file: ")) << failed.error.toStdString();
  EXPECT_TRUE(failed.path.isEmpty());
  EXPECT_EQ(downloads_entries(home_.path()), (QStringList{QString(kSaveTemporaryPrefix) + "left01", "report.pdf"}));
}

// A whole file written elsewhere in the folder (a download) takes the first free name, or is removed.
TEST_F(FilesInTempHome, AWrittenFileMovesToAFreeNameOrGoes) {
  const QString downloads = home_.path() + "/Downloads";
  ASSERT_TRUE(QDir().mkpath(downloads));
  const std::filesystem::path dir = downloads.toStdString();
  write(downloads + "/got.bin", "first");
  write(downloads + "/.velmor-save-dl1", "second");
  auto moved = move_to_free_name(dir / ".velmor-save-dl1", dir, "got.bin");
  ASSERT_TRUE(moved.error.isEmpty()) << moved.error.toStdString();
  EXPECT_EQ(moved.path, downloads + "/got (1).bin");
  EXPECT_EQ(contents(moved.path), QByteArray("second"));
  EXPECT_EQ(contents(downloads + "/got.bin"), QByteArray("first"));

  write(downloads + "/.velmor-save-dl2", "third");
  auto refused = move_to_free_name(dir / ".velmor-save-dl2", dir, "../out.bin");
  EXPECT_TRUE(refused.error.startsWith("Failed to write file: "));
  EXPECT_EQ(downloads_entries(home_.path()), (QStringList{"got (1).bin", "got.bin"}));
}

// At start-up the temporary files that a crash left in the folders saves go to are removed: only those of
// our own names, only regular files, only those nothing has written for a day (another profile's process
// may be saving into the same folder). Nothing else in the folders is touched.
TEST_F(FilesInTempHome, StartUpSweepsOnlyStaleTemporariesOfOurOwnNames) {
  const QString downloads = home_.path() + "/Downloads";
  const QString chosen = home_.path() + "/received";
  ASSERT_TRUE(QDir().mkpath(downloads));
  ASSERT_TRUE(QDir().mkpath(chosen));
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto stale = now - kStaleSaveAge - std::chrono::minutes(1);
  auto make = [](const QString& path, std::filesystem::file_time_type written) {
    write(path, "part of a file");
    std::filesystem::last_write_time(path.toStdString(), written);
  };
  const QString prefix = kSaveTemporaryPrefix;
  const QString uuid = "0f9c4b7e2d8a4e6f9a1b3c5d7e9f0a2b";
  struct Case {
    QString name;
    std::filesystem::file_time_type written;
    bool swept;
  };
  const Case cases[] = {
      {prefix + "aBcDeF", stale, true},                  // a save's temporary file
      {prefix + uuid, stale, true},                      // a download renamed to its free name no more
      {prefix + uuid + kWebViewPartSuffix, stale, true},  // a download the web view was still writing
      {prefix + "gHiJkL", now - kStaleSaveAge + std::chrono::minutes(5), false},  // a save under way
      {prefix + "1" + uuid.mid(1) + kWebViewPartSuffix, now, false},
      {prefix, stale, false},
      {prefix + "notes.txt", stale, false},
      {prefix + "a-b", stale, false},
      {prefix + uuid + ".crdownload", stale, false},
      {prefix + QString(65, 'a'), stale, false},
      {QString(prefix).mid(1) + "aBcDeF", stale, false},  // not hidden: not ours
      {".velmor-saved-aBcDeF", stale, false},
      {"report.pdf", stale, false},
  };
  for (const QString& folder : {downloads, chosen})
    for (const auto& c : cases) make(folder + "/" + c.name, c.written);
  // A folder and a link of our naming stay, and so does what the link points at.
  ASSERT_TRUE(QDir().mkpath(downloads + "/" + prefix + "folder1"));
  std::filesystem::last_write_time((downloads + "/" + prefix + "folder1").toStdString(), stale);
  make(home_.path() + "/elsewhere.bin", stale);
  std::filesystem::create_symlink((home_.path() + "/elsewhere.bin").toStdString(), (downloads + "/" + prefix + "link1").toStdString());

  sweep_stale_save_temporaries(chosen);
  for (const QString& folder : {downloads, chosen})
    for (const auto& c : cases)
      EXPECT_EQ(QFileInfo::exists(folder + "/" + c.name), !c.swept) << (folder + "/" + c.name).toStdString();
  EXPECT_TRUE(QFileInfo(downloads + "/" + prefix + "folder1").isDir());
  EXPECT_TRUE(QFileInfo(downloads + "/" + prefix + "link1").isSymLink());
  EXPECT_TRUE(QFileInfo::exists(home_.path() + "/elsewhere.bin"));

  // Without a chosen folder only Downloads is swept; a folder that is missing is not created.
  make(chosen + "/" + prefix + "aBcDeF", stale);
  QDir(downloads).removeRecursively();
  sweep_stale_save_temporaries({});
  EXPECT_TRUE(QFileInfo::exists(chosen + "/" + prefix + "aBcDeF"));
  EXPECT_FALSE(QFileInfo::exists(downloads));
}

TEST_F(FilesInTempHome, DownloadFolderIsTheChosenOneElseDownloads) {
  EXPECT_EQ(download_folder({}).dir, std::filesystem::path((home_.path() + "/Downloads").toStdString()));
  const QString chosen = home_.path() + "/received/files";
  EXPECT_EQ(download_folder(chosen).dir, std::filesystem::path(chosen.toStdString()));
  EXPECT_TRUE(QFileInfo(chosen).isDir());
  auto relative = download_folder("received");
  EXPECT_FALSE(relative.dir);
  EXPECT_FALSE(relative.error.isEmpty());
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
