#pragma once

// The day sheet: for one day (the day the sessions were recorded), every driver's sessions in
// time order, the best lap and lap count of each, the driver's best of the day with the gap to
// the fastest driver, and the fastest driver of each session. Built from plain session values
// (the download history's filed sessions and this run's listed ones, collect/day_sheet_source.h),
// with no engine and no widgets.
//
// Columns. One column per session label in time order; a driver who ran twice under one label
// (the session bar was not changed between two runs) has the second run in the label's next
// column, "Practice (2)", so every cell is one session and the chart can show progress. Sessions
// without a label go the same way, the driver's first unlabelled run in the first unlabelled
// column, titled by its time. A column stands where its earliest session stands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/device_family.h"

namespace zek {

// One session as the sheet reads it.
struct SheetSession {
  std::string ip;        // the dash or lap timer it came from
  std::string filename;  // its name there
  std::string date;      // recorded date as listed or stored ("28/6/2024", "2024-06-28")
  std::string hour;      // recorded hour ("9:30", "09:30:00")
  DeviceKind kind = DEFAULT_DEVICE_KIND;
  std::string driver;
  std::string vehicle;
  std::string track;
  std::int64_t laps = 0;
  std::optional<std::int64_t> best_ms;  // absent: no best lap ("N/A"), never the fastest
  std::string championship;
  std::string round;  // as typed in the session bar
  std::string session_label;
  std::string path;  // the filed file; empty for a session listed but not downloaded
};

// "YYYY-MM-DD" of a recorded date in either form the devices write; empty when it does not read.
std::string sheet_day(std::string_view date);
// Minutes after midnight of a recorded hour; absent when it does not read.
std::optional<int> sheet_minute(std::string_view hour);

// "M:SS.mmm" as the session table shows a best lap; "N/A" when there is none.
std::string sheet_time_text(std::optional<std::int64_t> ms);
// Seconds with three decimals ("61.234", "0.120"); empty when there is none.
std::string sheet_seconds_text(std::optional<std::int64_t> ms);

struct SheetColumn {
  std::string label;   // the session label; empty for sessions without one
  int occurrence = 1;  // the drivers' first, second, ... run under that label
  std::string title;   // "Practice", "Practice (2)"; the time ("14:39") without a label
  int first_minute = 0;
  std::optional<std::int64_t> fastest_ms;  // absent when no session of it has a best lap
};

struct SheetCell {
  std::optional<std::size_t> session;     // index into DaySheet::sessions; absent: not out
  bool fastest = false;                   // the column's fastest (every one of a tie)
  std::optional<std::int64_t> gap_ms;     // behind the column's fastest
};

struct SheetRow {
  std::string driver;
  std::vector<std::string> vehicles;      // in the order first driven
  std::vector<SheetCell> cells;           // one per column
  std::optional<std::int64_t> best_ms;    // the driver's best of the day
  std::optional<std::int64_t> gap_ms;     // behind the fastest driver of the day
};

// Empty fields choose: the day, the latest day with sessions; the championship and the round,
// all of them. A round matches however it was typed ("1", "Round 1", "R1").
struct SheetFilter {
  std::string day;  // "YYYY-MM-DD"
  std::string championship;
  std::string round;
};

struct DaySheet {
  std::string day;                        // the day shown
  std::vector<std::string> days;          // every day with sessions of the filter, latest first
  std::vector<std::string> championships; // of the day shown, for choosing
  std::vector<std::string> rounds;        // of the day shown and the championship chosen
  std::string championship;               // the filter's (empty: all)
  std::string round;
  std::vector<SheetSession> sessions;     // the sheet's sessions, in time order
  std::vector<SheetColumn> columns;       // in time order
  std::vector<SheetRow> rows;             // fastest driver first; drivers without a best lap last
  std::optional<std::int64_t> fastest_ms; // the day's fastest lap

  const SheetSession* session_of(const SheetCell& cell) const {
    return cell.session ? &sessions[*cell.session] : nullptr;
  }
};

// The sheet of one day. Sessions whose date does not read belong to no day and are left out.
DaySheet build_day_sheet(const std::vector<SheetSession>& sessions, const SheetFilter& filter = {});

}  // namespace zek
