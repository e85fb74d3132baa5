#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "commands/commands.hpp"

#include <algorithm>
#include <filesystem>

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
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
  QTemporaryFile temp(QString::fromStdU16String((dir / (QString(kSaveTemporaryPrefix) + "XXXXXX").toStdU16String()).u16string()));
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

// Renames `from` to `to` unless something (a file, a folder, a link, even a dangling one) has that name;
// the check and the rename are one step of the system, so two saves never take the same name. `taken`
// tells a refusal for that reason apart from other failures.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, bool& taken, QString& cause) {
  taken = false;
#ifdef _WIN32
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  cause = QString::fromStdString(std::system_category().message(static_cast<int>(error)));
  return false;
#else
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    taken = errno == EEXIST;
    cause = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  // A file system without that rename: a second name made by a link is created only when free.
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  taken = errno == EEXIST;
  cause = QString::fromLocal8Bit(std::strerror(errno));
  return false;
#endif
}

SaveResult save_under_free_name(const QByteArray& data, const QString& filename, const std::filesystem::path& dir) {
  // The bytes go to a temporary file first: a save that stops half way leaves no file under a name the
  // user sees, only the temporary one.
  QTemporaryFile temp(QString::fromStdU16String((dir / (QString(kSaveTemporaryPrefix) + "XXXXXX").toStdU16String()).u16string()));
  if (!temp.open()) return {{}, write_failure(temp.errorString())};
  temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  if (QString cause = write_all(temp, data); !cause.isEmpty()) return {{}, write_failure(cause)};
  SaveResult saved = move_to_free_name(std::filesystem::path(temp.fileName().toStdU16String()), dir, filename);
  // Renamed away on success; removed by the temporary file on failure.
  temp.setAutoRemove(!saved.error.isEmpty());
  return saved;
}

}  // namespace

SaveResult move_to_free_name(const std::filesystem::path& written, const std::filesystem::path& dir, const QString& filename) {
  auto discard = [&written](const QString& cause) {
    std::error_code ignored;
    std::filesystem::remove(written, ignored);
    return SaveResult{{}, write_failure(cause)};
  };
  if (!is_plain_file_name(filename)) return discard(QStringLiteral("`%1` is not a plain file name").arg(filename));
  for (int n = 0; n <= kMaxFreeNames; ++n) {
    const std::filesystem::path target = dir / (n == 0 ? filename : numbered_file_name(filename, n)).toStdU16String();
    bool taken = false;
    QString cause;
    if (rename_no_replace(written, target, taken, cause)) return {QString::fromStdU16String(target.u16string()), {}};
    if (!taken) return discard(cause);
  }
  return discard(QStringLiteral("`%1` and its %2 numbered names are all taken").arg(filename).arg(kMaxFreeNames));
}

DirResult download_folder(const QString& chosen) {
  if (chosen.isEmpty()) return downloads_dir();
  if (!QDir::isAbsolutePath(chosen)) return {std::nullopt, QStringLiteral("the chosen download folder %1 is not a full path").arg(chosen)};
  if (!QDir().mkpath(chosen)) return {std::nullopt, QStringLiteral("cannot create %1").arg(chosen)};
  return {std::filesystem::path(QDir::cleanPath(chosen).toStdU16String()), {}};
}

std::vector<std::filesystem::path> stale_save_temporaries(const std::filesystem::path& dir,
                                                          std::filesystem::file_time_type written_before) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return out;
  const QLatin1String prefix(kSaveTemporaryPrefix);
  const QLatin1String part(kWebViewPartSuffix);
  for (const auto& entry : it) {
    QString name = QString::fromStdU16String(entry.path().filename().u16string());
    if (!name.startsWith(prefix)) continue;
    name.remove(0, prefix.size());
    if (name.endsWith(part)) name.chop(part.size());
    // The random part: QTemporaryFile's letters or a download's 32 hexadecimal digits.
    if (name.isEmpty() || name.size() > 64) continue;
    const auto letter_or_digit = [](QChar c) {
      const char16_t u = c.unicode();
      return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    };
    if (!std::all_of(name.cbegin(), name.cend(), letter_or_digit)) continue;
    // A link is never followed, nor removed: the program makes none.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto written = entry.last_write_time(ec);
    if (!ec && written < written_before) out.push_back(entry.path());
  }
  return out;
}

void sweep_stale_save_temporaries(const QString& chosen_download_folder) {
  const auto written_before = std::filesystem::file_time_type::clock::now() - kStaleSaveAge;
  QStringList folders{QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)};
  if (QDir::isAbsolutePath(chosen_download_folder)) folders.append(QDir::cleanPath(chosen_download_folder));
  folders.removeDuplicates();
  for (const QString& folder : folders) {
    if (folder.isEmpty()) continue;
    for (const auto& stale : stale_save_temporaries(std::filesystem::path(folder.toStdU16String()), written_before)) {
      std::error_code ignored;
      std::filesystem::remove(stale, ignored);
    }
  }
}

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
