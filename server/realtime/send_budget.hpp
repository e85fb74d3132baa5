// Bytes waiting to be sent on all realtime connections together. Each connection bounds its own queue; this
// bounds their sum, so that any number of subscribers that stop reading cannot grow the server without
// limit: past the limit connections are dropped until the rest fits again: first those whose socket has
// taken nothing for a while (stalled), the largest queue first; then those whose socket has been writing
// one frame the longest. A socket that took a frame just now is reading: a burst to many such sockets is
// let through, and they drain it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace velmor::realtime {

class SendBudget {
 public:
  // What the budget needs of a connection. Both queries may be called from any thread.
  class Member {
   public:
    virtual ~Member() = default;
    virtual std::size_t queued_bytes() const = 0;
    // How long the socket has been writing its current frame (0 when it writes nothing), in nanoseconds.
    virtual std::int64_t write_age_ns() const = 0;
    // Ends the connection to free its queue (asynchronously, on its own strand); it then releases its bytes
    // and leaves.
    virtual void drop_for_memory() = 0;
  };

  // limit 0: no bound over all connections.
  explicit SendBudget(std::size_t limit) : limit_(limit) {}
  static constexpr std::int64_t kStallNs = 2'000'000'000;  // a socket that took nothing for 2 s is not reading
  static constexpr std::int64_t kBusyNs = 500'000'000;     // one that took a frame within 0.5 s is reading
  SendBudget(const SendBudget&) = delete;

  std::uint64_t join(std::weak_ptr<Member> member);
  // Forgets the member (its bytes must have been released).
  void leave(std::uint64_t id);
  // The member queued `bytes` more. Over the limit, members are chosen to be dropped.
  void charge(std::size_t bytes);
  // The member's socket took `bytes`, or its queue was thrown away.
  void release(std::uint64_t id, std::size_t bytes);

  std::size_t total() const;
  std::size_t limit() const { return limit_; }

 private:
  struct Entry {
    std::weak_ptr<Member> member;
    bool dropping = false;
    std::size_t pending = 0;  // bytes still counted of a member that is being dropped
  };
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> members_;
  std::uint64_t next_id_ = 1;
  std::size_t total_ = 0;
  std::size_t dropping_ = 0;  // the part of total_ that members being dropped still hold
};

}  // namespace velmor::realtime
