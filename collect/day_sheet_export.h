#pragma once

// The day sheet as files and text: the spreadsheet file "Export day sheet…" and
// `zek-cli sheet --csv` write, the JSON of `zek-cli sheet --json`, and the plain table of
// `zek-cli sheet`.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/day_sheet.h"

namespace zek {

// UTF-8 with a byte-order mark (so a spreadsheet reads the names right), comma-separated, a
// decimal point, CR LF line ends. One line per driver and session, drivers in the sheet's
// order and each driver's sessions in time order: date, championship, round, track, session,
// driver, vehicle, best lap in seconds with three decimals, laps, gap to the session's fastest
// in seconds, file. A missing best lap or gap is an empty cell, so the columns stay numbers.
std::string day_sheet_csv(const DaySheet& sheet);

// One CSV field of a text that came from a dash or the user. A text starting with "=", "+",
// "-", "@", a tab or a carriage return gets a leading "'" so a spreadsheet shows it and never
// runs it as a formula; a field with a comma, a quote or a line break is quoted. The numbers
// the sheet writes itself (times, laps, gaps) are never texts and are written as they are.
std::string csv_text_field(std::string_view text);

// Every column, driver and session with times in milliseconds (null when missing) and as the
// table shows them.
nlohmann::ordered_json day_sheet_json(const DaySheet& sheet);

// The sheet as a plain table: a heading line, one line per driver (each cell the best lap and
// the lap count, "*" after a session's fastest), and a closing note.
std::vector<std::string> day_sheet_text(const DaySheet& sheet);

// "day_sheet_2024-06-28": the stem of the exported CSV and PNG.
std::string day_sheet_file_stem(const DaySheet& sheet);

}  // namespace zek
