#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "commands/commands.hpp"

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

ReadResult read_file_bytes(const QString& path) {
  QFile file(path);
  ReadResult r;
  if (!file.open(QIODevice::ReadOnly)) {
    r.error = QStringLiteral("Failed to read file '%1': %2").arg(path, file.errorString());
    return r;
  }
  r.data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    r.error = QStringLiteral("Failed to read file '%1': %2").arg(path, file.errorString());
    r.data.clear();
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace velmor::commands
