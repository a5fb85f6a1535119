#pragma once

// What a dash tells about itself: one row of its listing as a session, and its seven
// editable settings. The engine's records are made from these.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// What a listing row says of one session file. The engine's session record carries the same
// fields (a lap timer's listing fills them too), so both are built on this one list.
struct ListedSessionFields {
  std::string filename;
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
  std::string filepath;  // the path the download request names on the dash
};

// One session file as the dash lists it.
struct DashSession : ListedSessionFields {
  std::string device_type;  // the row's "device_type", "mychron" when the column is absent

  // Absent when size or lap count is not a whole number: such rows are unreadable and the
  // listing skips them.
  static std::optional<DashSession> from_row(const SessionRow& row);
};

// Reads the "<hUSR ... >" settings envelope; only the seven known keys are kept.
Metadata parse_metadata_blob(std::string_view text);

// Strict whole-number parse (optional sign, decimal digits, surrounding blanks allowed).
std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace zek
