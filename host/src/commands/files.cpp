#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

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

QString numbered_file_name(const QString& filename, int n) {
  // The extension starts at the last dot; a leading dot (".profile") starts no extension.
  qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) dot = filename.size();
  return filename.left(dot) + QStringLiteral(" (%1)").arg(n) + filename.mid(dot);
}

namespace {

// How many numbered names a save tries before it gives up.
constexpr int kMaxFreeNames = 1000;

QString write_failure(const QString& cause) { return QStringLiteral("Failed to write file: ") + cause; }

// Writes every byte to an open file and closes it; the cause of a failure, or empty.
QString write_all(QFileDevice& file, const QByteArray& data) {
  if (file.write(data) != data.size() || !file.flush()) return file.errorString();
  file.close();
  if (file.error() != QFileDevice::NoError) return file.errorString();
  return {};
}

SaveResult replace_file(const QByteArray& data, const std::filesystem::path& dir, const std::filesystem::path& target) {
  // A short fixed pattern: the bytes' own name may already be as long as a name can be.
  QTemporaryFile temp(QString::fromStdU16String((dir / ".velmor-save-XXXXXX").u16string()));
  if (!temp.open()) return {{}, write_failure(temp.errorString())};
  // As a file that is created in place would be (the temporary file starts readable by its owner only).
  temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  if (QString cause = write_all(temp, data); !cause.isEmpty()) return {{}, write_failure(cause)};
  // The name itself is replaced: a symbolic link of that name is swapped for the file, and
  // whatever it pointed at is untouched. (On Windows this is MoveFileEx with REPLACE_EXISTING.)
  std::error_code ec;
  std::filesystem::rename(std::filesystem::path(temp.fileName().toStdU16String()), target, ec);
  if (ec) {
    std::error_code status_ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(target, status_ec))) return {{}, write_failure(QStringLiteral("a folder has that name"))};
    return {{}, write_failure(QString::fromLocal8Bit(ec.message()))};
  }
  temp.setAutoRemove(false);
  return {QString::fromStdU16String(target.u16string()), {}};
}

SaveResult save_under_free_name(const QByteArray& data, const QString& filename, const std::filesystem::path& dir) {
  for (int n = 0; n <= kMaxFreeNames; ++n) {
    const std::filesystem::path target = dir / (n == 0 ? filename : numbered_file_name(filename, n)).toStdU16String();
    const QString path = QString::fromStdU16String(target.u16string());
    QFile file(path);
    // Created only when no file, folder or link of that name exists: the system guarantees that
    // of two saves at once only one creates it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      std::error_code ec;
      if (std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found && !ec) continue;
      return {{}, write_failure(file.errorString())};
    }
    if (QString cause = write_all(file, data); !cause.isEmpty()) {
      file.remove();  // ours alone: created by this save
      return {{}, write_failure(cause)};
    }
    return {path, {}};
  }
  return {{}, write_failure(QStringLiteral("`%1` and its %2 numbered names are all taken").arg(filename).arg(kMaxFreeNames))};
}

}  // namespace

SaveResult save_file(const QByteArray& data, const QString& filename, SaveMode mode) {
  if (!is_plain_file_name(filename)) return {{}, write_failure(QStringLiteral("`%1` is not a plain file name").arg(filename))};
  auto dir = downloads_dir();
  if (!dir.dir) return {{}, QStringLiteral("Failed to get downloads directory: ") + dir.error};
  if (mode == SaveMode::FreeName) return save_under_free_name(data, filename, *dir.dir);
  return replace_file(data, *dir.dir, *dir.dir / filename.toStdU16String());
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
