#pragma once

// The hand-over between auto mode's scanner and its downloader: a bounded first-in
// first-out queue of (dash, session) entries. The scanner never waits on it (a full queue
// defers the rest to a later cycle); the downloader waits with a time limit, and a finished
// transfer job pokes it so the dash's next session starts at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/protocol/records.h"

namespace zek {

inline constexpr std::size_t AUTO_QUEUE_CAPACITY = 500;

struct AutoEntry {
  MychronDevice device;  // without its session list
  SessionInfo session;
  bool end = false;  // the end marker: the consumer leaves
};

class AutoQueue {
 public:
  explicit AutoQueue(std::size_t capacity = AUTO_QUEUE_CAPACITY) : capacity_(capacity) {}

  // False when the queue is full; never waits.
  bool try_put(AutoEntry entry) {
    {
      std::lock_guard lock(mutex_);
      if (items_.size() >= capacity_) return false;
      items_.push_back(std::move(entry));
    }
    cv_.notify_all();
    return true;
  }
  // Empties the queue and leaves one end marker in it (a stop).
  void put_end() {
    {
      std::lock_guard lock(mutex_);
      items_.clear();
      AutoEntry end;
      end.end = true;
      items_.push_back(std::move(end));
    }
    cv_.notify_all();
  }
  // The next entry, or nothing when `timeout_s` passed or `poke` was called meanwhile.
  std::optional<AutoEntry> take(double timeout_s) {
    std::unique_lock lock(mutex_);
    const auto seen = pokes_;
    cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                 [&] { return !items_.empty() || pokes_ != seen; });
    if (items_.empty()) return std::nullopt;
    AutoEntry entry = std::move(items_.front());
    items_.pop_front();
    return entry;
  }
  void poke() {
    {
      std::lock_guard lock(mutex_);
      ++pokes_;
    }
    cv_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<AutoEntry> items_;
  unsigned long pokes_ = 0;
};

}  // namespace zek
