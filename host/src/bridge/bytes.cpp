/*
 * Implements the two bounded byte stores that move bytes between host and page outside JSON.
 * BlobStore keeps host bytes under a random id until a page takes them once; ByteUploads gathers a
 * page's decoded base64 chunks under an upload id until a call takes them. Each store keeps a
 * running byte total that every insert, take and drop adjusts. Entries go when taken, when too old
 * or when their owner window goes. Public methods hold the store's mutex, and the *_locked helpers
 * expect it already held.
 */
#include "bridge/bytes.hpp"

#include <QRandomGenerator>

namespace velmor::bridge {
namespace {

QString mebibytes(qsizetype bytes) {
  // Only whole mebibytes print as MiB: 536870912 gives "512 MiB", and any other size prints as its
  // plain byte count.
  if (bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
  return QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

QString new_random_id() {
  quint64 parts[2];
  // Two 64-bit values from the system generator, each as 16 zero-padded hex digits, make a
  // 32-character id.
  QRandomGenerator::system()->fillRange(parts);
  return QString::number(parts[0], 16).rightJustified(16, QLatin1Char('0')) +
         QString::number(parts[1], 16).rightJustified(16, QLatin1Char('0'));
}

BlobStore::PutResult BlobStore::put(QByteArray data, const QString& owner) {
  std::lock_guard lock(mutex_);
  // Expired blobs are dropped first, so their bytes and slots are free for the new one.
  expire_locked(kMaxAge);
  if (blobs_.size() >= max_blobs_) {
    return {{}, QStringLiteral("%1 replies already wait to be read by pages").arg(blobs_.size())};
  }
  // Compares against the room left instead of adding to total_. With 500 MiB held under a 512 MiB
  // bound, a 13 MiB reply is refused because only 12 MiB are left.
  if (data.size() > max_total_ - total_) {
    return {{}, QStringLiteral("the reply does not fit: replies waiting to be read by pages would hold more than %1")
                    .arg(mebibytes(max_total_))};
  }
  const QString id = new_random_id();
  total_ += data.size();
  blobs_.insert(id, Entry{std::move(data), owner, std::chrono::steady_clock::now()});
  // Entries are keyed by the bare id while the caller gets the prefixed path, so take must be
  // given the id without "/__blob/".
  return {QLatin1String(kBlobPathPrefix) + id, {}};
}

std::optional<QByteArray> BlobStore::take(const QString& id) {
  std::lock_guard lock(mutex_);
  auto it = blobs_.find(id);
  if (it == blobs_.end()) return std::nullopt;
  QByteArray data = std::move(it->data);
  total_ -= data.size();
  blobs_.erase(it);
  return data;
}

void BlobStore::expire(std::chrono::seconds max_age) {
  std::lock_guard lock(mutex_);
  expire_locked(max_age);
}

void BlobStore::expire_locked(std::chrono::seconds max_age) {
  const auto now = std::chrono::steady_clock::now();
  drop_entries(blobs_, total_, [&](const Entry& e) { return now - e.created > max_age; });
}

void BlobStore::drop_owner(const QString& owner) {
  std::lock_guard lock(mutex_);
  drop_entries(blobs_, total_, [&](const Entry& e) { return e.owner == owner; });
}

qsizetype BlobStore::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

qsizetype BlobStore::count() const {
  std::lock_guard lock(mutex_);
  return blobs_.size();
}

ByteUploads::AppendResult ByteUploads::append(const QString& id, const QString& base64, const QString& owner) {
  // Decoding runs before the lock, so a large chunk does not hold up other callers. Any invalid
  // base64 character refuses the whole chunk.
  auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {{}, QStringLiteral("the chunk is not valid base64")};
  const qsizetype size = decoded.decoded.size();
  std::lock_guard lock(mutex_);
  expire_locked(kMaxAge);
  Entry* entry = nullptr;
  QString key = id;
  if (key.isEmpty()) {
    if (size > max_upload_) return {{}, QStringLiteral("the upload is larger than %1 bytes").arg(max_upload_)};
    if (size > max_total_ - total_) {
      return {{}, QStringLiteral("the upload does not fit: uploads waiting for their call would hold more than %1")
                      .arg(mebibytes(max_total_))};
    }
    key = new_random_id();
    // &* of the iterator insert returns gives the stored entry; nothing else touches the hash
    // before the append below, because the lock is held.
    entry = &*uploads_.insert(key, Entry{{}, owner, {}});
  } else {
    auto it = uploads_.find(key);
    if (it == uploads_.end()) return {{}, QStringLiteral("no upload with the id `%1`").arg(id)};
    if (it->owner != owner) return {{}, QStringLiteral("the upload `%1` belongs to another window").arg(id)};
    QString error;
    // Under a 512 MiB per-upload bound, an upload holding 500 MiB that receives a 13 MiB chunk
    // fails. The whole upload is then dropped and its bytes are taken off the total.
    if (it->data.size() + size > max_upload_) {
      error = QStringLiteral("the upload is larger than %1 bytes").arg(max_upload_);
    } else if (size > max_total_ - total_) {
      error = QStringLiteral("the upload does not fit: uploads waiting for their call would hold more than %1")
                  .arg(mebibytes(max_total_));
    }
    if (!error.isEmpty()) {
      // It can never be used now: its bytes go at once, not when it expires.
      total_ -= it->data.size();
      uploads_.erase(it);
      return {{}, error};
    }
    entry = &*it;
  }
  entry->data.append(decoded.decoded);
  entry->touched = std::chrono::steady_clock::now();
  total_ += size;
  return {key, {}};
}

ByteUploads::TakeResult ByteUploads::take(const QString& id, const QString& owner) {
  std::lock_guard lock(mutex_);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return {std::nullopt, QStringLiteral("no uploaded bytes with the id `%1`").arg(id)};
  // A wrong owner leaves the upload in place, so its own window can still take it.
  if (it->owner != owner) return {std::nullopt, QStringLiteral("the uploaded bytes `%1` belong to another window").arg(id)};
  QByteArray data = std::move(it->data);
  total_ -= data.size();
  uploads_.erase(it);
  return {std::move(data), {}};
}

void ByteUploads::discard(const QString& id, const QString& owner) {
  std::lock_guard lock(mutex_);
  auto it = uploads_.find(id);
  // Unknown ids and other windows' uploads are ignored silently.
  if (it == uploads_.end() || it->owner != owner) return;
  total_ -= it->data.size();
  uploads_.erase(it);
}

void ByteUploads::expire(std::chrono::seconds max_age) {
  std::lock_guard lock(mutex_);
  expire_locked(max_age);
}

void ByteUploads::expire_locked(std::chrono::seconds max_age) {
  const auto now = std::chrono::steady_clock::now();
  drop_entries(uploads_, total_, [&](const Entry& e) { return now - e.touched > max_age; });
}

void ByteUploads::drop_owner(const QString& owner) {
  std::lock_guard lock(mutex_);
  drop_entries(uploads_, total_, [&](const Entry& e) { return e.owner == owner; });
}

qsizetype ByteUploads::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace velmor::bridge
