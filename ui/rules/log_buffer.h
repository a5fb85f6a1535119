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

  // One entry and its tone (the console's look of it: a LogEvent's Tone as a number, 0 for
  // plain), which the window's log shows as a colour.
  struct Toned {
    std::string text;
    int tone = 0;
  };

  // Appends one entry; when full, the oldest entry goes.
  void append(std::string entry, int tone = 0);
  std::vector<std::string> snapshot() const;
  std::vector<Toned> toned_snapshot() const;
  void clear();
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Toned> entries_;
};

}  // namespace zek
