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

// Key of the reply that points the page at a one-time address: {"$blob": "app://localhost/__blob/<id>"}.
inline constexpr char kBlobReplyKey[] = "$blob";
// Key of an argument that names uploaded bytes: {"$bytes": "<upload id>"}.
inline constexpr char kBytesRefKey[] = "$bytes";
inline constexpr char kBlobPathPrefix[] = "/__blob/";

// Bytes waiting to be read once by a page. Thread-safe.
class BlobStore {
 public:
  // Keeps the bytes until read once (or until they expire unread) and returns their path.
  QString put(QByteArray data);
  std::optional<QByteArray> take(const QString& id);
  // Drops blobs older than `max_age` (pages that never came for them).
  void expire(std::chrono::seconds max_age);

 private:
  struct Entry {
    QByteArray data;
    std::chrono::steady_clock::time_point created;
  };
  std::mutex mutex_;
  QHash<QString, Entry> blobs_;
};

// Bytes a page sends in base64 chunks before the call that uses them. Thread-safe.
class ByteUploads {
 public:
  static constexpr qsizetype kMaxUploadBytes = qsizetype(512) * 1024 * 1024;

  // Appends decoded chunk bytes to the upload `id` (a new upload when `id` is empty); returns the
  // id, or an error text.
  struct AppendResult {
    QString id;
    QString error;
  };
  AppendResult append(const QString& id, const QString& base64);
  std::optional<QByteArray> take(const QString& id);
  void discard(const QString& id);
  // Drops uploads that no call took within `max_age` of their last chunk (a page that went away).
  void expire(std::chrono::seconds max_age);

 private:
  struct Entry {
    QByteArray data;
    std::chrono::steady_clock::time_point touched;
  };
  std::mutex mutex_;
  QHash<QString, Entry> uploads_;
};

QString new_random_id();

}  // namespace velmor::bridge
