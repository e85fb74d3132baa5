#include "bridge/bytes.hpp"

#include <QRandomGenerator>

namespace velmor::bridge {

QString new_random_id() {
  quint64 parts[2];
  QRandomGenerator::system()->fillRange(parts);
  return QString::number(parts[0], 16).rightJustified(16, QLatin1Char('0')) +
         QString::number(parts[1], 16).rightJustified(16, QLatin1Char('0'));
}

QString BlobStore::put(QByteArray data) {
  const QString id = new_random_id();
  std::lock_guard lock(mutex_);
  blobs_.insert(id, Entry{std::move(data), std::chrono::steady_clock::now()});
  return QLatin1String(kBlobPathPrefix) + id;
}

std::optional<QByteArray> BlobStore::take(const QString& id) {
  std::lock_guard lock(mutex_);
  auto it = blobs_.find(id);
  if (it == blobs_.end()) return std::nullopt;
  QByteArray data = std::move(it->data);
  blobs_.erase(it);
  return data;
}

void BlobStore::expire(std::chrono::seconds max_age) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (auto it = blobs_.begin(); it != blobs_.end();) {
    if (now - it->created > max_age) {
      it = blobs_.erase(it);
    } else {
      ++it;
    }
  }
}

ByteUploads::AppendResult ByteUploads::append(const QString& id, const QString& base64) {
  auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {{}, QStringLiteral("the chunk is not valid base64")};
  expire(std::chrono::seconds(600));
  std::lock_guard lock(mutex_);
  QString key = id;
  if (key.isEmpty()) {
    key = new_random_id();
    uploads_.insert(key, Entry{{}, std::chrono::steady_clock::now()});
  }
  auto it = uploads_.find(key);
  if (it == uploads_.end()) return {{}, QStringLiteral("no upload with the id `%1`").arg(id)};
  if (it->data.size() + decoded.decoded.size() > kMaxUploadBytes) {
    uploads_.erase(it);
    return {{}, QStringLiteral("the upload is larger than %1 bytes").arg(kMaxUploadBytes)};
  }
  it->data.append(decoded.decoded);
  it->touched = std::chrono::steady_clock::now();
  return {key, {}};
}

std::optional<QByteArray> ByteUploads::take(const QString& id) {
  std::lock_guard lock(mutex_);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return std::nullopt;
  QByteArray data = std::move(it->data);
  uploads_.erase(it);
  return data;
}

void ByteUploads::discard(const QString& id) {
  std::lock_guard lock(mutex_);
  uploads_.remove(id);
}

void ByteUploads::expire(std::chrono::seconds max_age) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (auto it = uploads_.begin(); it != uploads_.end();) {
    if (now - it->touched > max_age) {
      it = uploads_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace velmor::bridge
