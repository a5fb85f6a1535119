#pragma once

// Plain records that travel through the whole product: a dash on the network, one session
// file on it, and a dash's seven editable settings.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/device_family.h"
#include "engine/support/text.h"

namespace zek {

// Placeholder name of a dash or driver; every name choice treats it like an empty name.
inline constexpr std::string_view UNKNOWN_NAME = "Unknown";
inline bool is_placeholder(std::string_view name) { return name.empty() || name == UNKNOWN_NAME; }

// The seven editable settings, in the order the edit frame writes them.
inline constexpr std::array<std::string_view, 7> EDITABLE_METADATA_KEYS = {
    "device", "pilota", "veicolo", "campionato", "venue_type", "desired_racem", "vehicle_type"};
bool is_editable_metadata_key(std::string_view key);

// Settings mapping: always the seven keys with text values after a read or write.
using Metadata = std::map<std::string, std::string>;

// A listing row: column name -> text.
using SessionRow = std::map<std::string, std::string>;

struct SessionInfo {
  std::string filename;
  // Decided where the row is read ("device_type"); the word is made again only for output.
  DeviceKind kind = DEFAULT_DEVICE_KIND;
  std::int64_t size = 0;
  std::string date;
  std::string hour;
  std::int64_t num_laps = 0;
  std::string best_time;
  std::string driver;
  std::string track;
  std::string vehicle;
  std::string championship;
  std::string venue_type;
  std::string device_label;
  std::string filepath;

  // Builds a session from a listing row. Absent when size or lap count is not a whole
  // number: such rows are unreadable and the listing skips them.
  static std::optional<SessionInfo> from_row(const SessionRow& row);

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

// Reads the "<hUSR ... >" settings envelope; only the seven known keys are kept.
Metadata parse_metadata_blob(std::string_view text);

// Strict whole-number parse (optional sign, decimal digits, surrounding blanks allowed).
std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace zek
