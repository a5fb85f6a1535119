#pragma once

#include <filesystem>

namespace zek {

// The Day sheet of the demo's day after Download All, at 1024 x 700 in both themes: the table
// with the chart, and the lap timer's laps (day_sheet_{dark,light}.png,
// day_sheet_laps_{dark,light}.png), and the day's exported CSV and PNG beside them.
bool shoot_day_sheet(const std::filesystem::path& out);

}  // namespace zek
