#pragma once

// The window's log: a bounded list of "[HH:MM:SS]  text" lines. Any thread appends; the
// settings and feedback dialogs read a snapshot on the window thread.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zek {

class LogBuffer {
 public:
  static constexpr std::size_t CAPACITY = 10000;

  explicit LogBuffer(std::size_t capacity = CAPACITY) : capacity_(capacity) {}

  // "[{hms}]  {text}"
  static std::string format_entry(std::string_view hms, std::string_view text);

  // Appends one entry; when full, the oldest entry goes.
  void append(std::string entry);
  std::vector<std::string> snapshot() const;
  void clear();
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<std::string> entries_;
};

}  // namespace zek
