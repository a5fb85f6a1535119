#pragma once

// Names a UNIGO ONE carries: the unit has no name of its own, only the session file names
// "YYMMDD_HHMM_[counter_]track_driver[_championship][_].uni", whose driver names the device
// and files the session.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zek::unigo {

// A session row: column name -> text, with the column names of a dash's listing
// ("name", "size", "date", "hour", "track_name", "pilota", "campionato", "device_type", …).
using UnigoRow = std::map<std::string, std::string>;

// "date" (YYYY-MM-DD), "hour" (HH:MM), "track_name", "pilota", "campionato"; every value
// empty when the name does not fit the grammar. Never throws.
UnigoRow parse_unigo_filename(std::string_view filename);

// True when a lap timer's stored name is a stand-in ("", "Unknown", "Device_{address}", the
// address itself) rather than a driver name somebody chose.
bool is_placeholder_name(std::string_view name, std::optional<std::string_view> address = {});

// The first non-blank "pilota" (trimmed) of the rows, or "".
std::string first_driver_in_rows(const std::vector<UnigoRow>& rows);

}  // namespace zek::unigo
