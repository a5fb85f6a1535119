#pragma once

// Plain records that travel through the whole product: a device on the network and one
// session file on it. A dash's seven editable settings are the dash's own
// (mychron/dash_records.h).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/device_family.h"
#include "engine/support/text.h"
#include "mychron/dash_records.h"

namespace zek {

// One session file on a device: the listing's fields (filename, size, date, hour, laps, best
// time, driver, track, vehicle, championship, venue type, device label, path on the device)
// and its family.
struct SessionInfo : ListedSessionFields {
  // Decided where the row is read ("device_type"); the word is made again only for output.
  DeviceKind kind = DEFAULT_DEVICE_KIND;

  // Builds a session from a listing row. Absent when size or lap count is not a whole
  // number: such rows are unreadable and the listing skips them.
  static std::optional<SessionInfo> from_row(const SessionRow& row);
  // The session a dash listed, its family read from the row's device type.
  static SessionInfo from_listed(const DashSession& listed);

  double size_mb() const { return static_cast<double>(size) / 1048576.0; }
  // "M:SS.mmm", "N/A" when empty, the text unchanged when it is not a whole number.
  std::string best_time_str() const;
  std::string to_string() const;
};

struct MychronDevice {
  std::string ip;
  // Decided where the type is read (a probe, a record, --type); the word is made again only
  // where a record is written or a line printed.
  DeviceKind kind = DEFAULT_DEVICE_KIND;
  std::string device_name = std::string(UNKNOWN_NAME);
  std::string driver_name = std::string(UNKNOWN_NAME);
  std::vector<SessionInfo> sessions;
  bool connected = false;
  std::string last_error;
  bool listing_ok = false;
  Metadata metadata;

  MychronDevice() = default;
  explicit MychronDevice(std::string address) : ip(std::move(address)) {}
  std::string to_string() const;
};

}  // namespace zek
