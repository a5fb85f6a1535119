#include "engine/protocol/records.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/support/text.h"
#include "mychron/stcp.h"

namespace zek {

std::optional<SessionInfo> SessionInfo::from_row(const SessionRow& row) {
  std::optional<DashSession> listed = DashSession::from_row(row);
  if (!listed) return std::nullopt;
  return from_listed(*listed);
}

SessionInfo SessionInfo::from_listed(const DashSession& listed) {
  SessionInfo s;
  static_cast<ListedSessionFields&>(s) = listed;
  s.kind = device_kind_from(listed.device_type);
  return s;
}

std::string SessionInfo::best_time_str() const {
  if (best_time.empty()) return "N/A";
  auto ms = parse_whole_number(best_time);
  if (!ms) return best_time;
  // Floor division so a negative value still splits like the dash's own arithmetic.
  std::int64_t minutes = *ms / 60000;
  // C++ division rounds towards zero, so the remainder can be negative. For -500 this gives 0 and
  // -500, corrected below to -1 and 59500, shown as "-1:59.500".
  std::int64_t rest = *ms % 60000;
  if (rest < 0) {
    rest += 60000;
    minutes -= 1;
  }
  char buf[64];
  // The width of 6 includes the dot and pads the seconds to two digits: 65432 ms becomes
  // "1:05.432".
  std::snprintf(buf, sizeof buf, "%lld:%06.3f", static_cast<long long>(minutes),
                static_cast<double>(rest) / 1000.0);
  return buf;
}

std::string SessionInfo::to_string() const {
  char mb[64];
  std::snprintf(mb, sizeof mb, "%.1f", size_mb());
  return "Session(" + filename + ", " + mb + "MB, " + std::to_string(num_laps) +
         " laps, best=" + best_time_str() + ", driver=" + driver + ")";
}

std::string MychronDevice::to_string() const {
  return "MychronDevice(" + ip + ", driver=" + driver_name +
         ", sessions=" + std::to_string(sessions.size()) + ")";
}


}  // namespace zek
