#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace velmor::bridge {

// Bytes never travel as arrays of numbers inside bridge messages (slow and memory hungry):
// the host hands bytes to a page as a one-time address on the application's scheme, and a
// page hands bytes to the host as base64 text in chunks, referenced by an upload id.
//
// Both stores are bounded (in bytes, and by age for what nobody comes back for) and owned: each
// entry belongs to the window that made it, and goes when that window goes.

// Key of the reply that points the page at a one-time address: {"$blob": "app://localhost/__blob/<id>"}.
inline constexpr char kBlobReplyKey[] = "$blob";
// Key of an argument that names uploaded bytes: {"$bytes": "<upload id>"}.
inline constexpr char kBytesRefKey[] = "$bytes";
inline constexpr char kBlobPathPrefix[] = "/__blob/";
// The byte channel's component and the operation that takes one base64 chunk
// ("plugin:bytes|append"); the raw chunk path of the page interface is the same operation under
// the same grant.
inline constexpr char kBytesComponent[] = "bytes";
inline constexpr char kAppendOperation[] = "append";

// Bytes waiting to be read once by a page. Thread-safe.
class BlobStore {
 public:
  static constexpr qsizetype kMaxTotalBytes = qsizetype(512) * 1024 * 1024;
  static constexpr qsizetype kMaxBlobs = 1024;
  // A page reads its reply's bytes at once; what is left longer was never going to be read.
  static constexpr std::chrono::seconds kMaxAge{120};

  explicit BlobStore(qsizetype max_total_bytes = kMaxTotalBytes, qsizetype max_blobs = kMaxBlobs)
      : max_total_(max_total_bytes), max_blobs_(max_blobs) {}

  struct PutResult {
    QString path;  // "/__blob/<id>" on the application's scheme
    QString error;
  };
  // Keeps the bytes for the window `owner` until read once, until they expire unread or until the
  // window goes. Refused (with the reason) when the store would hold more than its bounds.
  PutResult put(QByteArray data, const QString& owner);
  std::optional<QByteArray> take(const QString& id);
  // Drops blobs older than `max_age` (pages that never came for them).
  void expire(std::chrono::seconds max_age = kMaxAge);
  // Drops every blob of a window that has gone.
  void drop_owner(const QString& owner);
  qsizetype total_bytes() const;
  qsizetype count() const;

 private:
  struct Entry {
    QByteArray data;
    QString owner;
    std::chrono::steady_clock::time_point created;
  };
  void expire_locked(std::chrono::seconds max_age);
  mutable std::mutex mutex_;
  QHash<QString, Entry> blobs_;
  qsizetype max_total_;
  qsizetype max_blobs_;
  qsizetype total_ = 0;
};

// Bytes a page sends in base64 chunks before the call that uses them. Thread-safe.
class ByteUploads {
 public:
  static constexpr qsizetype kMaxUploadBytes = qsizetype(512) * 1024 * 1024;
  // All uploads waiting for the call that uses them, as the hand-overs are bounded.
  static constexpr qsizetype kMaxTotalBytes = qsizetype(1024) * 1024 * 1024;
  // An upload that no call took within this time of its last chunk belongs to a page that went away.
  static constexpr std::chrono::seconds kMaxAge{600};

  explicit ByteUploads(qsizetype max_upload_bytes = kMaxUploadBytes, qsizetype max_total_bytes = kMaxTotalBytes)
      : max_upload_(max_upload_bytes), max_total_(max_total_bytes) {}

  // Appends decoded chunk bytes to the upload `id` of the window `owner` (a new upload when `id` is
  // empty); returns the id, or an error text. An upload that would pass a bound is dropped.
  struct AppendResult {
    QString id;
    QString error;
  };
  AppendResult append(const QString& id, const QString& base64, const QString& owner);
  // The upload's bytes, for the window that uploaded them only; the upload is gone afterwards.
  struct TakeResult {
    std::optional<QByteArray> data;
    QString error;
  };
  TakeResult take(const QString& id, const QString& owner);
  void discard(const QString& id, const QString& owner);
  // Drops uploads that no call took within `max_age` of their last chunk (a page that went away).
  void expire(std::chrono::seconds max_age = kMaxAge);
  // Drops every upload of a window that has gone.
  void drop_owner(const QString& owner);
  qsizetype total_bytes() const;

 private:
  struct Entry {
    QByteArray data;
    QString owner;
    std::chrono::steady_clock::time_point touched;
  };
  void expire_locked(std::chrono::seconds max_age);
  mutable std::mutex mutex_;
  QHash<QString, Entry> uploads_;
  qsizetype max_upload_;
  qsizetype max_total_;
  qsizetype total_ = 0;
};

QString new_random_id();

// Erases the entries (each with its bytes in `data`) that `drop` picks, taking their size off `total`.
template <class Entries, class Pred>
void drop_entries(Entries& entries, qsizetype& total, Pred drop) {
  for (auto it = entries.begin(); it != entries.end();) {
    if (drop(*it)) {
      total -= it->data.size();
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace velmor::bridge
