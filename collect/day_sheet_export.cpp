/*
 * Writes a finished DaySheet in three forms: CSV with one line per session, JSON with both raw and
 * formatted times, and an aligned text table for the console. The three writers only read the
 * sheet and walk it alike, row by row and then by column index, with session_of telling whether a
 * driver was out. They rely on every row having exactly one cell per column, as build_day_sheet
 * leaves it.
 */
#include "collect/day_sheet_export.h"

#include <algorithm>

#include "engine/store/dest_path.h"
#include "engine/support/text.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Put once at the front of the CSV, so that spreadsheet programs read the names as UTF-8.
constexpr std::string_view kSheetByteOrderMark = "\xEF\xBB\xBF";
// Ends every CSV line, the heading and the last session included.
constexpr std::string_view kSheetLineEnd = "\r\n";

// How the sheet shows a round: the folder's name ("Round 1" for "1").
std::string sheet_round_text(const std::string& round) {
  const std::string r = trim(round);
  return r.empty() ? r : round_folder_name(r);
}

std::string sheet_vehicles_text(const SheetRow& row) { return join(row.vehicles, ", "); }

// Characters, not bytes: names are UTF-8.
std::size_t sheet_text_width(std::string_view text) {
  // Counts the bytes that start a character: UTF-8 continuation bytes have 10 as their top two
  // bits and are skipped, so a two-byte letter adds one.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string sheet_padded(const std::string& text, std::size_t width) {
  // Text wider than `width` is returned whole, never cut.
  const std::size_t w = sheet_text_width(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

// An absent time becomes null, which keeps it apart from a real 0 such as the gap of the fastest
// driver.
Json sheet_ms_json(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// A spreadsheet may take a field that starts with one of these characters for a formula, so an
// apostrophe is put in front to keep it as text. This comes before quoting, so that the apostrophe
// lands inside the quotes: =A1,"x" becomes "'=A1,""x""".
std::string csv_text_field(std::string_view text) {
  std::string field(text);
  if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
    field.insert(field.begin(), '\'');
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Drivers come in the sheet's row order and each one's sessions in column order; a column the
// driver missed produces no line. The gap written is the one behind that column's fastest, not
// behind the day's fastest.
std::string day_sheet_csv(const DaySheet& sheet) {
  std::string out(kSheetByteOrderMark);
  out += "Date,Championship,Round,Track,Session,Driver,Vehicle,Best lap (s),Laps,Gap (s),File";
  out += kSheetLineEnd;
  for (const SheetRow& row : sheet.rows) {
    for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
      const SheetCell& cell = row.cells[c];
      const SheetSession* s = sheet.session_of(cell);
      if (!s) continue;
      // The order here must match the heading line above. Texts that come from sessions go through
      // csv_text_field, because a comma in a name would otherwise shift the fields after it.
      const std::vector<std::string> fields = {
          sheet.day,
          csv_text_field(s->championship),
          csv_text_field(sheet_round_text(s->round)),
          csv_text_field(s->track),
          csv_text_field(sheet.columns[c].title),
          csv_text_field(row.driver),
          csv_text_field(s->vehicle),
          sheet_seconds_text(s->best_ms),
          std::to_string(s->laps),
          sheet_seconds_text(cell.gap_ms),
          csv_text_field(s->path)};
      out += join(fields, ",");
      out += kSheetLineEnd;
    }
  }
  return out;
}

// The ordered JSON type keeps keys in the order written here. Times appear twice, as milliseconds
// for calculation and as text for display.
Json day_sheet_json(const DaySheet& sheet) {
  Json columns = Json::array();
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    const SheetColumn& col = sheet.columns[c];
    // Holds every driver who ties for the fastest time, and stays an empty array when no session
    // in the column has a best lap.
    Json fastest = Json::array();
    for (const SheetRow& row : sheet.rows)
      if (row.cells[c].fastest) fastest.push_back(row.driver);
    columns.push_back({{"title", col.title},
                       {"label", col.label},
                       {"run", col.occurrence},
                       {"fastest_ms", sheet_ms_json(col.fastest_ms)},
                       {"fastest", sheet_time_text(col.fastest_ms)},
                       {"fastest_drivers", fastest}});
  }
  Json drivers = Json::array();
  for (const SheetRow& row : sheet.rows) {
    Json sessions = Json::array();
    for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
      const SheetCell& cell = row.cells[c];
      const SheetSession* s = sheet.session_of(cell);
      if (!s) continue;
      // The nested braces become an object because each inner pair starts with a string; an entry
      // that breaks this pattern would turn the whole list into an array.
      sessions.push_back({{"column", sheet.columns[c].title},
                          {"hour", s->hour},
                          {"kind", std::string(device_kind_word(s->kind))},
                          {"vehicle", s->vehicle},
                          {"track", s->track},
                          {"championship", s->championship},
                          {"round", sheet_round_text(s->round)},
                          {"laps", s->laps},
                          {"best_ms", sheet_ms_json(s->best_ms)},
                          {"best", sheet_time_text(s->best_ms)},
                          {"gap_ms", sheet_ms_json(cell.gap_ms)},
                          {"fastest", cell.fastest},
                          {"ip", s->ip},
                          {"filename", s->filename},
                          {"file", s->path}});
    }
    // This gap is behind the day's fastest driver, whereas the one inside each session is behind
    // its column's fastest.
    drivers.push_back({{"driver", row.driver},
                       {"vehicles", row.vehicles},
                       {"best_ms", sheet_ms_json(row.best_ms)},
                       {"best", sheet_time_text(row.best_ms)},
                       {"gap_ms", sheet_ms_json(row.gap_ms)},
                       {"sessions", sessions}});
  }
  return Json{{"day", sheet.day},
              {"championship", sheet.championship},
              {"round", sheet_round_text(sheet.round)},
              {"days", sheet.days},
              {"championships", sheet.championships},
              {"rounds", sheet.rounds},
              {"fastest_ms", sheet_ms_json(sheet.fastest_ms)},
              {"fastest", sheet_time_text(sheet.fastest_ms)},
              {"columns", columns},
              {"drivers", drivers}};
}

std::vector<std::string> day_sheet_text(const DaySheet& sheet) {
  std::vector<std::string> lines;
  std::string heading = "Day sheet " + (sheet.day.empty() ? std::string("(no day)") : sheet.day);
  // What the sheet covers: the championship and round chosen, or the day's only ones.
  std::vector<std::string> scope;
  if (!sheet.championship.empty()) {
    scope.push_back(sheet.championship);
  } else if (sheet.championships.size() == 1 && !sheet.championships[0].empty()) {
    // An only championship may be the empty text, when no session of the day names one, so it is
    // checked. Rounds need no such check, as build_day_sheet leaves out blank ones.
    scope.push_back(sheet.championships[0]);
  }
  if (!sheet.round.empty()) {
    scope.push_back(sheet_round_text(sheet.round));
  } else if (sheet.rounds.size() == 1) {
    scope.push_back(sheet.rounds[0]);
  }
  if (!scope.empty()) heading += "  (" + join(scope, ", ") + ")";
  lines.push_back(heading);
  if (sheet.rows.empty()) {
    lines.push_back("No sessions filed on this day.");
  } else {
    // A grid of texts, then sheet_padded to each column's widest.
    std::vector<std::vector<std::string>> grid;
    // Two leading and two closing fields surround the session columns. The data lines below must
    // have the same count, because `widths` is sized from this heading.
    std::vector<std::string> head = {"Driver", "Vehicle"};
    for (const SheetColumn& c : sheet.columns) head.push_back(c.title);
    head.push_back("Best");
    head.push_back("Gap");
    grid.push_back(head);
    for (const SheetRow& row : sheet.rows) {
      std::vector<std::string> line = {row.driver, sheet_vehicles_text(row)};
      for (const SheetCell& cell : row.cells) {
        const SheetSession* s = sheet.session_of(cell);
        // The blank in place of the star keeps the lap counts aligned: "1:01.234* (12)" stands
        // above "1:02.000  (9)". A session without a best lap still shows its laps, as "N/A  (5)".
        line.push_back(s ? sheet_time_text(s->best_ms) + (cell.fastest ? "*" : " ") + " (" +
                               std::to_string(s->laps) + ")"
                         : std::string("\xE2\x80\x94"));
      }
      line.push_back(sheet_time_text(row.best_ms));
      // No gap means the driver has no best lap; zero is shown as a word, and this includes every
      // driver tied for the day's fastest.
      line.push_back(!row.gap_ms      ? std::string("\xE2\x80\x94")
                     : *row.gap_ms == 0 ? std::string("fastest")
                                        : "+" + sheet_seconds_text(row.gap_ms));
      grid.push_back(line);
    }
    std::vector<std::size_t> widths(head.size(), 0);
    // Widths need the complete grid, so no line can be put together before every row is in it.
    for (const auto& line : grid)
      for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], sheet_text_width(line[i]));
    for (const auto& line : grid) {
      std::string text;
      // The last field is not padded, so lines carry no trailing blanks.
      for (std::size_t i = 0; i < line.size(); ++i)
        text += i + 1 < line.size() ? sheet_padded(line[i], widths[i]) + "  " : line[i];
      lines.push_back(text);
    }
    lines.push_back("* fastest of the session; (n) laps; gaps in seconds to the day's fastest.");
  }
  // Stands outside the branch above so that an empty day also points to the days that have
  // sessions.
  if (sheet.days.size() > 1) lines.push_back("Days with sessions: " + join(sheet.days, ", "));
  return lines;
}

// The name comes without an extension, which is left to the caller; a sheet with no day gives
// "day_sheet_none".
std::string day_sheet_file_stem(const DaySheet& sheet) {
  return "day_sheet_" + (sheet.day.empty() ? std::string("none") : sheet.day);
}

}  // namespace zek
