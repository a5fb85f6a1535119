#pragma once

// Local wall-clock time broken into fields, with the sub-second part kept.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace zek::platform {

struct LocalTime {
  std::tm tm{};
  std::int64_t microseconds = 0;  // 0..999999 within the second
};

LocalTime to_local(std::chrono::system_clock::time_point when);
inline LocalTime local_now() { return to_local(std::chrono::system_clock::now()); }

// "2026-09-28T14:03:12" (seconds) and "2026-09-28T14:03:12.123456" (microseconds).
std::string iso_seconds(const LocalTime& t);
std::string iso_microseconds(const LocalTime& t);
// "20260928_140312", as used in log and diagnostic file names.
std::string compact_stamp(const LocalTime& t);

}  // namespace zek::platform
