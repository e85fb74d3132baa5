#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "commands/commands.hpp"

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace velmor::commands {

bool is_plain_file_name(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':')) &&
         !name.contains(QChar(0));
}

DirResult downloads_dir() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) return {std::nullopt, QStringLiteral("the Downloads folder of this user is unknown")};
  if (!QDir().mkpath(dir)) return {std::nullopt, QStringLiteral("cannot create %1").arg(dir)};
  return {std::filesystem::path(dir.toStdU16String()), {}};
}

SaveResult save_file(const QByteArray& data, const QString& filename) {
  if (!is_plain_file_name(filename)) {
    return {{}, QStringLiteral("Failed to write file: `%1` is not a plain file name").arg(filename)};
  }
  auto dir = downloads_dir();
  if (!dir.dir) return {{}, QStringLiteral("Failed to get downloads directory: ") + dir.error};
  const std::filesystem::path target = *dir.dir / filename.toStdU16String();
  const QString path = QString::fromStdU16String(target.u16string());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return {{}, QStringLiteral("Failed to write file: ") + file.errorString()};
  }
  if (file.write(data) != data.size() || !file.flush()) {
    return {{}, QStringLiteral("Failed to write file: ") + file.errorString()};
  }
  file.close();
  return {path, {}};
}

namespace {

// What a path names when it is not a regular file, for the error text.
QString kind_of(const std::filesystem::file_status& st) {
  switch (st.type()) {
    case std::filesystem::file_type::directory: return QStringLiteral("a directory");
    case std::filesystem::file_type::fifo: return QStringLiteral("a named pipe");
    case std::filesystem::file_type::socket: return QStringLiteral("a socket");
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return QStringLiteral("a device");
    default: return QStringLiteral("a special file");
  }
}

QString too_large() {
  return QStringLiteral("the file is larger than %1 MiB, the most that can be read")
      .arg(kMaxReadFileBytes / (1024 * 1024));
}

}  // namespace

ReadResult read_file_bytes(const QString& path) {
  ReadResult r;
  auto fail = [&](const QString& cause) {
    r.error = QStringLiteral("Failed to read file '%1': %2").arg(path, cause);
    r.data.clear();
    return r;
  };
  // Only regular files, and only up to the limit: a device or a pipe never ends, and would be
  // read into memory without bound or block for ever. The type is asked before opening, since
  // opening a named pipe waits for its writer.
  std::error_code ec;
  const auto st = std::filesystem::status(std::filesystem::path(path.toStdU16String()), ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    return fail(QStringLiteral("it is %1, not a regular file").arg(kind_of(st)));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
#ifndef _WIN32
  // The path may have been replaced between the two looks: ask the open file itself.
  struct stat opened {};
  if (::fstat(file.handle(), &opened) == 0 && !S_ISREG(opened.st_mode)) {
    return fail(QStringLiteral("it is not a regular file"));
  }
#endif
  if (file.size() > kMaxReadFileBytes) return fail(too_large());
  r.data = file.read(kMaxReadFileBytes + 1);
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (r.data.size() > kMaxReadFileBytes) return fail(too_large());
  r.ok = true;
  return r;
}

}  // namespace velmor::commands
