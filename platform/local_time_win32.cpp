/*
 * Splits a time point into local calendar fields and leftover microseconds.
 */
#include "platform/local_time.h"

#include <time.h>

namespace zek::platform {

LocalTime to_local(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto since = when.time_since_epoch();
  // floor keeps the remainder non-negative before 1970: -0.25 s gives -1 s and 750000
  // microseconds.
  auto whole = floor<seconds>(since);
  LocalTime out;
  out.microseconds = duration_cast<microseconds>(since - whole).count();
  std::time_t secs = static_cast<std::time_t>(whole.count());
  localtime_s(&out.tm, &secs);
  return out;
}

}  // namespace zek::platform
