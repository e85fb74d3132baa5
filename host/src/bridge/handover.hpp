#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace velmor::bridge {

// Bytes one window hands to another (a file offered in a conversation window, uploaded by the main
// window): kept under a random handle for the one window they are meant for, until released. Thread-safe.
class HandOvers {
 public:
  static constexpr qsizetype kMaxTotalBytes = qsizetype(1024) * 1024 * 1024;
  explicit HandOvers(qsizetype max_total_bytes = kMaxTotalBytes) : max_total_(max_total_bytes) {}

  struct PutResult {
    QString handle;
    QString error;
  };
  // Keeps the bytes for the window `target`; `source` is the window that handed them over.
  PutResult put(QByteArray data, const QString& source, const QString& target);
  // The bytes, for the target window only (the store keeps them until released).
  struct ReadResult {
    std::optional<QByteArray> data;
    QString error;
  };
  ReadResult read(const QString& handle, const QString& label) const;
  // Drops the bytes; only the target or the source window may. Answers an error text or empty.
  QString release(const QString& handle, const QString& label);
  // Drops hand-overs older than `max_age` (a transfer nobody came back for).
  void expire(std::chrono::seconds max_age);
  qsizetype total_bytes() const;

 private:
  struct Entry {
    QByteArray data;
    QString source;
    QString target;
    std::chrono::steady_clock::time_point created;
  };
  mutable std::mutex mutex_;
  QHash<QString, Entry> entries_;
  qsizetype max_total_;
  qsizetype total_ = 0;
};

}  // namespace velmor::bridge
