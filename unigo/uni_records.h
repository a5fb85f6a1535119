#pragma once

// .uni session files of the UNIGO ONE: "UUni", four header bytes, then tagged records
// (8-byte printable tag, version byte, 24-bit big-endian payload length, payload). Only the
// "RECRSMRY" lap summary is read: fixed 128-byte entries whose first four bytes are the lap
// time in tenths of a millisecond.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace zek::unigo {

inline constexpr std::size_t UNI_RECORD_HEADER = 12;
inline constexpr std::size_t UNI_LAP_ENTRY = 128;
// A lap counts only strictly between 20 and 120 seconds (tenths of a millisecond).
inline constexpr std::uint32_t UNI_MIN_LAP = 200000;
inline constexpr std::uint32_t UNI_MAX_LAP = 1200000;

using UniRecords = std::map<std::string, Bytes>;

// Tag -> payload; a later record with the same tag replaces an earlier one. A short file,
// a wrong magic or a record with an unprintable tag ends the walk with what came before.
UniRecords _walk_uni_records(ByteView data);

// The same walk without copying: the visitor sees each tag and its (possibly cut) payload.
void for_each_uni_record(ByteView data,
                         const std::function<void(std::string_view tag, ByteView payload)>& visit);

struct UniBestLap {
  std::optional<int> best_lap_ms;  // absent when no lap is valid
  int lap_count = 0;               // valid laps
  friend bool operator==(const UniBestLap&, const UniBestLap&) = default;
};

// Best valid lap in milliseconds (tenths / 10, halves to the even neighbour) and the number
// of valid laps; {absent, 0} for anything without a usable lap summary. Never throws.
UniBestLap parse_uni_best_lap(ByteView data);

// The same for a file on disk, read record by record: only the lap summary's payload is
// loaded (at most 16 MiB, what a record's length can say), never the whole file. {absent, 0}
// when the file cannot be read.
UniBestLap parse_uni_best_lap_file(const std::filesystem::path& path);

// At most this many lap times are read from one file: a real session holds a few dozen, a
// damaged or hostile summary could claim a hundred thousand.
inline constexpr std::size_t UNI_LAP_TIMES_MAX = 1000;

// Every valid lap of a file on disk, in milliseconds and in the order driven, by the same rule
// and rounding as the best lap, read the same way (only the summary's payload is loaded); at
// most UNI_LAP_TIMES_MAX of them. Empty when the file cannot be read or holds no valid lap.
std::vector<int> parse_uni_lap_times_file(const std::filesystem::path& path,
                                          std::size_t max_laps = UNI_LAP_TIMES_MAX);

}  // namespace zek::unigo
