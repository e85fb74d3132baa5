/*
 * Keeps the bytes one window hands to another under a random handle, for the target window to read
 * until someone releases them or they expire. A running total of stored bytes is kept: put adds
 * each entry's size, release subtracts it, and expire passes the total to drop_entries along with
 * the entries. One mutex guards the entries and the total in every method. Reading never removes
 * an entry, so each hand-over stays counted against the cap until release or expire.
 */
#include "bridge/handover.hpp"

#include "bridge/bytes.hpp"

namespace velmor::bridge {

HandOvers::PutResult HandOvers::put(QByteArray data, const QString& source, const QString& target) {
  // Refused before the lock is taken, so nothing is stored or counted.
  if (target.isEmpty()) return {{}, QStringLiteral("the window the bytes are meant for is missing")};
  std::lock_guard lock(mutex_);
  // With the default 1 GiB cap and 900 MiB waiting, a 200 MiB put is refused, and the total stays
  // at 900 MiB.
  if (total_ + data.size() > max_total_) {
    return {{}, QStringLiteral("more than %1 bytes would wait for hand-over").arg(max_total_)};
  }
  const QString handle = new_random_id();
  total_ += data.size();
  entries_.insert(handle, Entry{std::move(data), source, target, std::chrono::steady_clock::now()});
  return {handle, {}};
}

HandOvers::ReadResult HandOvers::read(const QString& handle, const QString& label) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.constFind(handle);
  if (it == entries_.constEnd()) return {std::nullopt, QStringLiteral("no handed-over bytes with this handle")};
  // Only the target reads; the source window that put the bytes cannot read them back. A
  // successful read leaves the entry in place.
  if (it->target != label) return {std::nullopt, QStringLiteral("the handed-over bytes are meant for another window")};
  return {it->data, {}};  // shares the buffer; nothing is copied
}

QString HandOvers::release(const QString& handle, const QString& label) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(handle);
  // An unknown handle answers no error, so a second release, or one after the entry expired,
  // succeeds quietly.
  if (it == entries_.end()) return {};
  // Either side of the hand-over may drop it: the sender can withdraw it and the receiver can free
  // it.
  if (it->target != label && it->source != label) {
    return QStringLiteral("the handed-over bytes belong to other windows");
  }
  total_ -= it->data.size();
  entries_.erase(it);
  return {};
}

void HandOvers::expire(std::chrono::seconds max_age) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Only entries strictly older than max_age go; the age is measured from put on the steady clock.
  drop_entries(entries_, total_, [&](const Entry& e) { return now - e.created > max_age; });
}

qsizetype HandOvers::total_bytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace velmor::bridge
