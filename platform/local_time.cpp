/*
 * Formats broken-down local time as fixed-width text; the microsecond form extends the seconds
 * form.
 */
#include "platform/local_time.h"

#include <cstdio>

namespace zek::platform {

std::string iso_seconds(const LocalTime& t) {
  char buf[64];
  // tm counts years from 1900 and months from 0, so 126 and 8 print as 2026-09.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm.tm_year + 1900,
                t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
  return buf;
}

std::string iso_microseconds(const LocalTime& t) {
  char buf[32];
  // Zero padding keeps the fraction's value: 42 becomes .000042, not .42.
  std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(t.microseconds));
  return iso_seconds(t) + buf;
}

std::string compact_stamp(const LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", t.tm.tm_year + 1900,
                t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec);
  return buf;
}

}  // namespace zek::platform
