/*
 * Turns a flat list of recorded sessions into one day's table of drivers against runs, with gaps
 * to the fastest laps. build_day_sheet normalises dates, applies the filter and sorts the day's
 * sessions by time, because the numbering of a driver's repeated runs depends on that order. Rows
 * and columns are created as sessions arrive and are linked by index. Only then are columns
 * reordered, cells filled, gaps worked out and rows sorted; each of these steps uses what the one
 * before it settled.
 */
#include "collect/day_sheet.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "engine/protocol/records.h"
#include "engine/store/dest_path.h"
#include "engine/support/text.h"

namespace zek {
namespace {

// A session whose hour does not read stands after every other of its day.
constexpr int kSheetUnknownMinute = 24 * 60;

// Collects each unbroken run of digits as a number, whatever separates them: "28/6/2024" gives 28,
// 6, 2024 with widths 2, 1, 4. `widths` may be null.
std::vector<long> sheet_digit_runs(std::string_view text, std::vector<std::size_t>* widths) {
  std::vector<long> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    long value = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      // Only the first nine digits are added up, so the value fits even a 32-bit long; a longer
      // run is reported as -1, below every range the callers check.
      if (j - i < 9) value = value * 10 + (text[j] - '0');
      ++j;
    }
    runs.push_back(j - i <= 9 ? value : -1);
    if (widths) widths->push_back(j - i);
    i = j;
  }
  return runs;
}

// Names and labels are one whatever their letter case and surrounding blanks.
std::string sheet_fold(std::string_view text) {
  // Lowers only A to Z and leaves other bytes alone, so UTF-8 names stay intact but accented
  // letters must agree in case.
  std::string out = trim(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Takes the folder name before folding, so that "1" and "Round 1" give the same key.
std::string sheet_round_key(std::string_view round) { return sheet_fold(round_folder_name(trim(round))); }

// An empty `wanted` lets everything through, while a set one rejects a session whose own text is
// empty. build_day_sheet trims the filter first, so blanks alone count as empty.
bool sheet_text_matches(const std::string& wanted, const std::string& have) {
  return wanted.empty() || sheet_fold(wanted) == sheet_fold(have);
}

bool sheet_round_matches(const std::string& wanted, const std::string& have) {
  return wanted.empty() || sheet_round_key(wanted) == sheet_round_key(have);
}

// Expects a minute within the day: 879 gives "14:39". The caller keeps kSheetUnknownMinute away
// from here, as it would print "24:00".
std::string sheet_hhmm(int minute) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minute / 60, minute % 60);
  return buf;
}

// Distinct texts by sheet_fold(), each in its first spelling, sorted.
std::vector<std::string> sheet_distinct_sorted(const std::vector<std::string>& texts) {
  std::map<std::string, std::string> by_key;
  // emplace leaves an existing key untouched, which is what keeps the first spelling.
  for (const auto& t : texts) by_key.emplace(sheet_fold(t), trim(t));
  std::vector<std::string> out;
  for (auto& [key, text] : by_key) out.push_back(text);
  return out;
}

}  // namespace

// Needs exactly three numbers, with four digits in the first or the last to tell year-first from
// day-first; the month is in the middle either way. "28/6/2024" becomes "2024-06-28". The zero
// padding makes text order the same as date order, which the list of days relies on.
std::string sheet_day(std::string_view date) {
  std::vector<std::size_t> widths;
  const auto runs = sheet_digit_runs(date, &widths);
  if (runs.size() != 3) return {};
  const bool year_first = widths[0] == 4;
  if (!year_first && widths[2] != 4) return {};
  const long y = year_first ? runs[0] : runs[2];
  const long m = runs[1];
  const long d = year_first ? runs[2] : runs[0];
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld", y, m, d);
  return buf;
}

// "9:30" and "09:30:00" both give 570, as seconds are accepted but not used. The largest result is
// 1439, so a time that reads sorts before kSheetUnknownMinute.
std::optional<int> sheet_minute(std::string_view hour) {
  const auto runs = sheet_digit_runs(hour, nullptr);
  if (runs.size() < 2 || runs.size() > 3) return std::nullopt;
  if (runs[0] < 0 || runs[0] > 23 || runs[1] < 0 || runs[1] > 59) return std::nullopt;
  return static_cast<int>(runs[0] * 60 + runs[1]);
}

// Goes through SessionInfo, which takes the time as text, so the format is the one defined there.
std::string sheet_time_text(std::optional<std::int64_t> ms) {
  if (!ms) return "N/A";
  SessionInfo s;
  s.best_time = std::to_string(*ms);
  return s.best_time_str();
}

std::string sheet_seconds_text(std::optional<std::int64_t> ms) {
  if (!ms) return {};
  // The sign is written separately because -120 / 1000 is 0 and would lose it; this way -120 gives
  // "-0.120" and 61234 gives "61.234".
  const std::int64_t v = *ms < 0 ? -*ms : *ms;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", *ms < 0 ? "-" : "",
                static_cast<long long>(v / 1000), static_cast<long long>(v % 1000));
  return buf;
}

DaySheet build_day_sheet(const std::vector<SheetSession>& sessions, const SheetFilter& filter) {
  DaySheet sheet;
  sheet.championship = trim(filter.championship);
  sheet.round = trim(filter.round);

  // Every session with a day, and the days the filter leaves.
  std::vector<std::pair<std::string, const SheetSession*>> dated;
  dated.reserve(sessions.size());
  // Descending order, so the first element is the latest day.
  std::set<std::string, std::greater<>> days;
  for (const SheetSession& s : sessions) {
    std::string day = sheet_day(s.date);
    if (day.empty()) continue;
    // The filter decides only which days are offered. Every dated session is kept, since the
    // championship list below must also show the ones not chosen.
    if (sheet_text_matches(sheet.championship, s.championship) && sheet_round_matches(sheet.round, s.round))
      days.insert(day);
    dated.emplace_back(std::move(day), &s);
  }
  sheet.days.assign(days.begin(), days.end());
  // A day from the filter is used even when no session has it, which gives a sheet without rows.
  // It must have sheet_day's form, because the days are compared as text.
  sheet.day = !trim(filter.day).empty() ? trim(filter.day)
              : days.empty()            ? std::string()
                                        : *days.begin();

  // The day's championships (for choosing one), its rounds under the chosen one, its sessions.
  std::vector<std::string> championships, rounds;
  std::vector<std::pair<int, const SheetSession*>> today;
  for (const auto& [day, s] : dated) {
    if (day != sheet.day) continue;
    // The place of each collection between the checks matters: championships are taken before the
    // championship check and rounds before the round check, so each list still offers the
    // alternatives to the current choice.
    championships.push_back(s->championship);
    if (!sheet_text_matches(sheet.championship, s->championship)) continue;
    if (!trim(s->round).empty()) rounds.push_back(round_folder_name(trim(s->round)));
    if (!sheet_round_matches(sheet.round, s->round)) continue;
    today.emplace_back(sheet_minute(s->hour).value_or(kSheetUnknownMinute), s);
  }
  sheet.championships = sheet_distinct_sorted(championships);
  sheet.rounds = sheet_distinct_sorted(rounds);
  // Driver and file name settle equal minutes, so run numbers do not depend on the input order of
  // sessions that differ in either.
  std::stable_sort(today.begin(), today.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second->driver, a.second->filename) <
           std::tie(b.first, b.second->driver, b.second->filename);
  });

  // Columns: (label, the driver's n-th run under it); rows: drivers.
  struct ColumnKey {
    std::string label;
    int occurrence;
    auto operator<=>(const ColumnKey&) const = default;
  };
  std::map<ColumnKey, std::size_t> column_of;
  std::map<std::pair<std::string, std::string>, int> runs;  // (driver, label) -> runs so far
  std::map<std::string, std::size_t> row_of;
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // (row, column) per session
  for (const auto& [minute, s] : today) {
    sheet.sessions.push_back(*s);
    const std::string driver_key = sheet_fold(s->driver);
    const std::string label_key = sheet_fold(s->session_label);
    // Counts per driver, not per label: if A runs Practice at 9:00 and 11:00 and B at 9:30, A
    // fills runs 1 and 2 while B joins A's first column.
    const int occurrence = ++runs[{driver_key, label_key}];
    // The stored index is the size before the push, so a new column must be appended right away;
    // the rows below work the same way.
    auto [col, new_column] = column_of.try_emplace({label_key, occurrence}, sheet.columns.size());
    if (new_column) {
      SheetColumn c;
      c.label = trim(s->session_label);
      c.occurrence = occurrence;
      c.first_minute = minute;
      sheet.columns.push_back(std::move(c));
    }
    auto [row, new_row] = row_of.try_emplace(driver_key, sheet.rows.size());
    if (new_row) {
      SheetRow r;
      r.driver = trim(s->driver);
      sheet.rows.push_back(std::move(r));
    }
    SheetRow& r = sheet.rows[row->second];
    const std::string vehicle = trim(s->vehicle);
    if (!vehicle.empty() && std::find(r.vehicles.begin(), r.vehicles.end(), vehicle) == r.vehicles.end())
      r.vehicles.push_back(vehicle);
    placed.emplace_back(row->second, col->second);  // in the order of sheet.sessions
  }

  // Columns in time order: where each one's earliest session stands (sessions came in time
  // order, so a column's first session is its earliest).
  std::vector<std::size_t> order(sheet.columns.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const SheetColumn& x = sheet.columns[a];
    const SheetColumn& y = sheet.columns[b];
    return std::tie(x.first_minute, x.occurrence) < std::tie(y.first_minute, y.occurrence);
  });
  // `order` maps new place to old and `position` is its inverse: order {2, 0, 1} gives position
  // {1, 2, 0}. The old column numbers in `placed` need this translation.
  std::vector<std::size_t> position(order.size());
  std::vector<SheetColumn> columns;
  for (std::size_t i = 0; i < order.size(); ++i) {
    position[order[i]] = i;
    columns.push_back(std::move(sheet.columns[order[i]]));
  }
  sheet.columns = std::move(columns);
  // `unlabelled` also counts columns titled by their time, so an untimed column after one titled
  // "14:39" becomes "Session 2".
  for (std::size_t c = 0, unlabelled = 0; c < sheet.columns.size(); ++c) {
    SheetColumn& col = sheet.columns[c];
    if (!col.label.empty()) {
      col.title = col.occurrence == 1 ? col.label
                                      : col.label + " (" + std::to_string(col.occurrence) + ")";
    } else {
      ++unlabelled;
      col.title = col.first_minute < kSheetUnknownMinute ? sheet_hhmm(col.first_minute)
                                                    : "Session " + std::to_string(unlabelled);
    }
  }

  // Cells can be sized only now that the columns are final. No cell is written twice, since a
  // driver has one session per label and run number.
  for (SheetRow& r : sheet.rows) r.cells.assign(sheet.columns.size(), SheetCell{});
  for (std::size_t i = 0; i < placed.size(); ++i)
    sheet.rows[placed[i].first].cells[position[placed[i].second]].session = i;

  // The fastest of each column and of the day; a missing best lap is never one.
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    // Takes a full pass over the rows before the gaps are set, because any later row may still
    // lower the fastest time.
    std::optional<std::int64_t>& fastest = sheet.columns[c].fastest_ms;
    for (const SheetRow& r : sheet.rows)
      if (const SheetSession* s = sheet.session_of(r.cells[c]); s && s->best_ms)
        if (!fastest || *s->best_ms < *fastest) fastest = s->best_ms;
    if (!fastest) continue;
    for (SheetRow& r : sheet.rows) {
      SheetCell& cell = r.cells[c];
      const SheetSession* s = sheet.session_of(cell);
      if (!s || !s->best_ms) continue;
      cell.gap_ms = *s->best_ms - *fastest;
      cell.fastest = *s->best_ms == *fastest;
      if (!r.best_ms || *s->best_ms < *r.best_ms) r.best_ms = s->best_ms;
    }
    if (!sheet.fastest_ms || *fastest < *sheet.fastest_ms) sheet.fastest_ms = fastest;
  }
  // Waits for all columns, since a later one can lower the day's fastest. That value is present
  // whenever a row has a best lap.
  for (SheetRow& r : sheet.rows)
    if (r.best_ms) r.gap_ms = *r.best_ms - *sheet.fastest_ms;
  // Must follow the filling of cells, because `placed` holds row numbers from before this sort.
  // Cells refer to sessions by index and move with their row unharmed.
  std::stable_sort(sheet.rows.begin(), sheet.rows.end(), [](const SheetRow& a, const SheetRow& b) {
    if (a.best_ms.has_value() != b.best_ms.has_value()) return a.best_ms.has_value();
    if (a.best_ms && *a.best_ms != *b.best_ms) return *a.best_ms < *b.best_ms;
    return sheet_fold(a.driver) < sheet_fold(b.driver);
  });
  return sheet;
}

}  // namespace zek
