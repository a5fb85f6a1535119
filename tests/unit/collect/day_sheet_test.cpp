/*
 * Checks the table of one day's sessions, with a row per driver, a column per session label or
 * time, the fastest lap of each column and each driver's gap to the best. Most cases go from short
 * session specs through build_day_sheet and are flattened to text, so row order, column order and
 * marks are compared together. Further tests feed the same builder from an engine's download
 * history and its listed sessions, where the order of calls decides which label a session gets.
 * The rest cover date and time texts, lap times read from a filed file, and the CSV export.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "collect/day_sheet.h"
#include "collect/day_sheet_export.h"
#include "collect/day_sheet_source.h"
#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"

namespace zek {
namespace {

// A short spec for one session, filled by position in the cases below. Reordering the fields would
// shift values in those lists, and the defaults at the end let most cases give just the first
// four.
struct S {
  std::string driver;
  std::string hour;
  std::string label;
  std::optional<std::int64_t> best_ms;
  std::string vehicle = "K1";
  // Day first, while other cases use the year-first form; sessions written either way have to meet
  // on the same day.
  std::string date = "28/06/2024";
  DeviceKind kind = DeviceKind::mychron;
  std::string championship = "Cup";
  std::string round = "1";
};

// Expands the specs into full sessions. Track and path stay unset, which is why those two fields
// come out empty in the CSV test.
std::vector<SheetSession> sessions_of(const std::vector<S>& specs) {
  std::vector<SheetSession> out;
  int n = 0;
  for (const S& s : specs) {
    SheetSession x;
    // The counter gives each session its own address and file name, so two runs of one driver can
    // be joined by the driver's name but not by the device.
    x.ip = "10.0.0." + std::to_string(++n);
    x.filename = "a_" + std::to_string(n) + ".xrz";
    x.driver = s.driver;
    x.hour = s.hour;
    x.session_label = s.label;
    x.best_ms = s.best_ms;
    x.vehicle = s.vehicle;
    x.date = s.date;
    x.kind = s.kind;
    x.championship = s.championship;
    x.round = s.round;
    x.laps = 10;
    out.push_back(x);
  }
  return out;
}

// The sheet as lines: the column titles, then per driver its cells ("*" marks a column's
// fastest, "-" a column it was not out in), its best and its gap.
std::vector<std::string> lines_of(const DaySheet& sheet) {
  std::vector<std::string> lines;
  std::string head = sheet.day + ":";
  for (const auto& c : sheet.columns) head += " [" + c.title + "]";
  lines.push_back(head);
  for (const auto& r : sheet.rows) {
    std::string line = r.driver + ":";
    for (const auto& cell : r.cells) {
      // A cell refers to its session through the sheet, and the result is null where the driver
      // has none in that column. That separates "-", no session, from "N/A", a session without a
      // best lap.
      const SheetSession* s = sheet.session_of(cell);
      line += " " + (s ? sheet_time_text(s->best_ms) + (cell.fastest ? "*" : "") : "-");
    }
    // The missing gap is tested here because sheet_seconds_text gives an empty text for it, which
    // would be hard to spot in an expected line.
    line += " best " + sheet_time_text(r.best_ms) + " gap " +
            (r.gap_ms ? sheet_seconds_text(r.gap_ms) : "-");
    lines.push_back(line);
  }
  return lines;
}

struct SheetCase {
  const char* name;
  std::vector<S> sessions;
  // Day, championship and round, in that order. An empty day picks the latest one, and an empty
  // championship or round does not restrict the sheet.
  SheetFilter filter;
  std::vector<std::string> expected;
};

// GoogleTest finds this by the argument's type and uses it when it prints a case; without it the
// struct would be shown as raw bytes.
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class DaySheetTable : public ::testing::TestWithParam<SheetCase> {};

TEST_P(DaySheetTable, RowsColumnsFastestAndGaps) {
  const SheetCase& c = GetParam();
  EXPECT_EQ(lines_of(build_day_sheet(sessions_of(c.sessions), c.filter)), c.expected);
}

// Gaps are measured from the best lap of the day: in "mixed_kinds" 59877 - 58123 = 1754 ms, shown
// as 1.754. In "driver_in_two_karts" the name "luca " joins "Luca", so case and outer blanks do
// not split a row. In "time_order_and_unlabelled" the runs at 09:00 and 09:05 have no label and
// share a column titled by the earlier time, while Luca's second unlabelled run at 12:00 opens
// another.
INSTANTIATE_TEST_SUITE_P(
    Cases, DaySheetTable,
    ::testing::Values(
        // A lap timer's session and a dash's under one label are one column.
        SheetCase{"mixed_kinds",
                  {{"Nina", "14:40", "Practice", 59877, "", "2024-06-28", DeviceKind::unigo},
                   {"Luca", "14:39", "Practice", 58123}},
                  {},
                  {"2024-06-28: [Practice]", "Luca: 0:58.123* best 0:58.123 gap 0.000",
                   "Nina: 0:59.877 best 0:59.877 gap 1.754"}},
        // No best lap is "N/A" and never the fastest; such a driver stands last, without a gap;
        // a column where nobody set a time has no fastest.
        SheetCase{"missing_best_laps",
                  {{"Luca", "10:00", "P1", std::nullopt},
                   {"Marco", "10:01", "P1", 60000},
                   {"Luca", "11:00", "P2", std::nullopt},
                   {"Marco", "11:01", "P2", std::nullopt}},
                  {},
                  {"2024-06-28: [P1] [P2]", "Marco: 1:00.000* N/A best 1:00.000 gap 0.000",
                   "Luca: N/A N/A best N/A gap -"}},
        // The same label twice for one driver: the second run is the label's next column.
        SheetCase{"two_sessions_one_label",
                  {{"Luca", "10:00", "Heat 1", 61000},
                   {"Marco", "10:02", "Heat 1", 60500},
                   {"Luca", "11:00", "Heat 1", 60000}},
                  {},
                  {"2024-06-28: [Heat 1] [Heat 1 (2)]",
                   "Luca: 1:01.000 1:00.000* best 1:00.000 gap 0.000",
                   "Marco: 1:00.500* - best 1:00.500 gap 0.500"}},
        // One driver in two karts is one row; the day's best is over both.
        SheetCase{"driver_in_two_karts",
                  {{"Luca", "10:00", "P1", 61000, "K1"},
                   {"luca ", "11:00", "P2", 59000, "K2"},
                   {"Marco", "10:00", "P1", 60000, "K3"}},
                  {},
                  {"2024-06-28: [P1] [P2]", "Luca: 1:01.000 0:59.000* best 0:59.000 gap 0.000",
                   "Marco: 1:00.000* - best 1:00.000 gap 1.000"}},
        // A night session: each run belongs to the day it was recorded; the latest day first.
        SheetCase{"across_midnight_latest_day",
                  {{"Luca", "23:50", "Night", 60000, "K1", "28/06/2024"},
                   {"Luca", "00:10", "Night", 59000, "K1", "29/06/2024"},
                   {"Marco", "23:55", "Night", 58000, "K1", "28/06/2024"}},
                  {},
                  {"2024-06-29: [Night]", "Luca: 0:59.000* best 0:59.000 gap 0.000"}},
        SheetCase{"across_midnight_chosen_day",
                  {{"Luca", "23:50", "Night", 60000, "K1", "28/06/2024"},
                   {"Luca", "00:10", "Night", 59000, "K1", "29/06/2024"},
                   {"Marco", "23:55", "Night", 58000, "K1", "28/06/2024"}},
                  {"2024-06-28", "", ""},
                  {"2024-06-28: [Night]", "Marco: 0:58.000* best 0:58.000 gap 0.000",
                   "Luca: 1:00.000 best 1:00.000 gap 2.000"}},
        SheetCase{"one_session",
                  {{"Luca", "10:00", "P1", 60000}},
                  {},
                  {"2024-06-28: [P1]", "Luca: 1:00.000* best 1:00.000 gap 0.000"}},
        // A tie: both are the fastest, neither is behind; the names order them.
        SheetCase{"ties",
                  {{"Marco", "10:00", "P1", 58000}, {"Luca", "10:01", "P1", 58000},
                   {"Anna", "10:02", "P1", 58001}},
                  {},
                  {"2024-06-28: [P1]", "Luca: 0:58.000* best 0:58.000 gap 0.000",
                   "Marco: 0:58.000* best 0:58.000 gap 0.000",
                   "Anna: 0:58.001 best 0:58.001 gap 0.001"}},
        // Columns stand in time order whatever their labels; without a label, by time too.
        SheetCase{"time_order_and_unlabelled",
                  {{"Luca", "11:00", "Heat 1", 60000}, {"Luca", "10:00", "Practice", 61000},
                   {"Luca", "09:00", "", 62000}, {"Marco", "09:05", "", 61500},
                   {"Luca", "12:00", "", 59500}},
                  {},
                  {"2024-06-28: [09:00] [Practice] [Heat 1] [12:00]",
                   "Luca: 1:02.000 1:01.000* 1:00.000* 0:59.500* best 0:59.500 gap 0.000",
                   "Marco: 1:01.500* - - - best 1:01.500 gap 2.000"}},
        // Championship and round choose; a round matches however it was typed.
        SheetCase{"championship_and_round",
                  {{"Luca", "10:00", "P1", 60000, "K1", "28/06/2024", DeviceKind::mychron, "Cup",
                    "1"},
                   {"Marco", "10:00", "P1", 59000, "K1", "28/06/2024", DeviceKind::mychron,
                    "Cup", "2"},
                   {"Anna", "10:00", "P1", 58000, "K1", "28/06/2024", DeviceKind::mychron,
                    "Test day", "1"}},
                  {"", "cup", "Round 1"},
                  {"2024-06-28: [P1]", "Luca: 1:00.000* best 1:00.000 gap 0.000"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DaySheet, OffersEveryDayAndTheDaysChampionshipsAndRounds) {
  auto sessions = sessions_of({
      {"Luca", "10:00", "P1", 60000, "K1", "27/06/2024", DeviceKind::mychron, "Cup", "1"},
      {"Luca", "10:00", "P1", 60000, "K1", "28/06/2024", DeviceKind::mychron, "Cup", "2"},
      {"Anna", "10:00", "P1", 60000, "K1", "2024-06-28", DeviceKind::unigo, "Test day", ""},
      {"Anna", "10:00", "P1", 60000, "K1", "", DeviceKind::mychron, "Cup", "2"},  // no day
  });
  const DaySheet sheet = build_day_sheet(sessions);
  // The newest day comes first, and the session without a date adds no day to the choice.
  EXPECT_EQ(sheet.days, (std::vector<std::string>{"2024-06-28", "2024-06-27"}));
  EXPECT_EQ(sheet.day, "2024-06-28");
  EXPECT_EQ(sheet.championships, (std::vector<std::string>{"Cup", "Test day"}));
  // Offered for the shown day alone, so round 1 of the 27th is missing. The stored "2" is offered
  // as "Round 2", and Anna's empty round adds no entry.
  EXPECT_EQ(sheet.rounds, (std::vector<std::string>{"Round 2"}));
  EXPECT_EQ(sheet.sessions.size(), 2u);

  // A chosen day without sessions stays chosen and gives an empty sheet; it does not jump back to
  // the latest day.
  const DaySheet none = build_day_sheet(sessions, {"2024-07-01", "", ""});
  EXPECT_EQ(none.day, "2024-07-01");
  EXPECT_TRUE(none.rows.empty() && none.columns.empty());
  EXPECT_TRUE(build_day_sheet({}).day.empty());
}

TEST(DaySheet, ReadsBothDateFormsAndShowsTimesAsTheTableDoes) {
  // Both forms become year, month, day with leading zeros, so days compare correctly as plain
  // text.
  EXPECT_EQ(sheet_day("28/6/2024"), "2024-06-28");
  EXPECT_EQ(sheet_day("2024-6-28"), "2024-06-28");
  EXPECT_EQ(sheet_day(" 01/06/2024 "), "2024-06-01");
  // A two-digit year, month 13, day 32 and plain words are refused with an empty text, the same
  // result as for no date.
  for (const char* bad : {"", "28/06/24", "2024-13-01", "32/01/2024", "tomorrow"})
    EXPECT_EQ(sheet_day(bad), "") << bad;
  // Minutes since midnight: 9:05 is 545. Seconds are dropped, so 23:59:59 is 1439, the last minute
  // of a day, and 24:00 is refused.
  EXPECT_EQ(sheet_minute("9:05"), 9 * 60 + 5);
  EXPECT_EQ(sheet_minute("23:59:59"), 23 * 60 + 59);
  EXPECT_EQ(sheet_minute("24:00"), std::nullopt);
  EXPECT_EQ(sheet_time_text(83456), "1:23.456");
  EXPECT_EQ(sheet_time_text(std::nullopt), "N/A");
  // Plain seconds are not split into minutes, so 61234 ms stays 61.234. A missing value gives an
  // empty text here, where sheet_time_text gives "N/A".
  EXPECT_EQ(sheet_seconds_text(61234), "61.234");
  EXPECT_EQ(sheet_seconds_text(120), "0.120");
  EXPECT_EQ(sheet_seconds_text(std::nullopt), "");
}

// After a restart the sheet comes from the history alone; this run's listed sessions that are
// not filed yet join it as the session bar would file them now, and a filed one is not counted
// twice.
TEST(DaySheetSources, TheHistoryAndTheListedSessionsItDoesNotHold) {
  // Both temporary folders are declared before the engine and are therefore destroyed after it.
  test::TempHome home;
  test::TempDir out;
  MychronDownloaderOptions options;
  options.output_dir = out.path();
  MychronDownloader engine(options);
  // These are the values a session is filed under, so they have to be set before mark_downloaded
  // below.
  engine.config_set("championship", "Cup");
  engine.config_set("round", "2");
  engine.config_set("session_name", "Heat 1");
  MychronDevice dash("10.0.0.5");
  dash.driver_name = "Luca";
  SessionInfo filed;
  filed.filename = "a_0001.xrz";
  filed.size = 1000;
  filed.date = "28/06/2024";
  filed.hour = "10:15:00";
  filed.num_laps = 9;
  filed.best_time = "58123";
  engine.mark_downloaded(dash.ip, filed, out.path() / "Luca.xrk", &dash);
  // Changed after the first session was filed. That one has to keep "Heat 1", while the session
  // still waiting takes the new label.
  engine.config_set("session_name", "Heat 2");
  // Same day and device, but another file name and a later hour. The empty best time has to become
  // a missing value, not zero.
  SessionInfo listed = filed;
  listed.filename = "a_0002.xrz";
  listed.hour = "11:15:00";
  listed.best_time = "";
  SessionMap model;
  // The filed session is put in the listing as well, so it reaches the sheet from two sides; the
  // size of 2 below shows it was taken once.
  model.insert_or_assign("10.0.0.5_a_0001.xrz", make_entry(dash, filed));
  model.insert_or_assign("10.0.0.5_a_0002.xrz", make_entry(dash, listed));

  const auto sessions = day_sheet_sessions(engine, model);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].session_label, "Heat 1") << "filed under the bar of its download";
  EXPECT_EQ(sessions[0].driver, "Luca");
  EXPECT_EQ(sessions[0].best_ms, 58123);
  EXPECT_EQ(sessions[0].path, (out.path() / "Luca.xrk").string());
  EXPECT_EQ(sessions[1].session_label, "Heat 2");
  EXPECT_EQ(sessions[1].best_ms, std::nullopt);
  EXPECT_TRUE(sessions[1].path.empty());

  // Both sessions carry Luca's name and so share a row. Heat 2, recorded at 11:15, stands after
  // Heat 1 from 10:15, and its missing time shows as "N/A".
  const DaySheet sheet = build_day_sheet(sessions);
  EXPECT_EQ(lines_of(sheet), (std::vector<std::string>{"2024-06-28: [Heat 1] [Heat 2]",
                                                       "Luca: 0:58.123* N/A best 0:58.123 gap 0.000"}));

  // An earlier version's record names no driver: it is left out, not shown as "Unknown".
  const auto from_history = sheet_sessions_of_history(nlohmann::ordered_json::parse(R"({
      "downloaded": {"10.0.0.6": {
        "a_0001.xrz": {"path": "/x.xrk", "timestamp": "2024-06-28T18:00:00.000000",
                       "date": "28/6/2024", "hour": "10:00",
                       "earlier": [{"path": "/y.xrk", "date": "27/6/2024", "hour": "9:00",
                                    "kind": "mychron", "driver": "Marco", "best_ms": 60000}]},
        "a_0002.xrz": 5},
        "10.0.0.7": "damaged"}})"));
  // The one session left comes from the "earlier" list, which is read even though the record
  // holding it names no driver. The number 5 in place of a record and the text in place of a
  // device's records are skipped without stopping the rest.
  ASSERT_EQ(from_history.size(), 1u);
  EXPECT_EQ(from_history[0].driver, "Marco");
  EXPECT_EQ(from_history[0].path, "/y.xrk");
}

TEST(DaySheetSources, LapTimesComeOnlyFromALapTimersFiledFile) {
  test::TempDir dir;
  SheetSession s;
  s.kind = DeviceKind::unigo;
  s.path = (dir.path() / "s.uni").string();
  EXPECT_TRUE(sheet_lap_times(s).empty()) << "no file";
  // "UUni", a header, one lap summary record of two 128-byte entries: 61.234 s and 59.8765 s.
  std::string file = std::string("UUni") + std::string(4, '\0') + "RECRSMRY" + '\x01' +
                     std::string("\x00\x01\x00", 3);
  // Lap times in units of a tenth of a millisecond: 612340 stands for 61.234 s.
  for (std::uint32_t lap : {612340u, 598765u}) {
    std::string entry(128, '\0');
    // Writes the most significant byte first, whatever the byte order of the machine running the
    // test: 612340 becomes 00 09 57 F4.
    for (int i = 0; i < 4; ++i) entry[i] = static_cast<char>(lap >> (24 - 8 * i));
    file += entry;
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read. Binary mode keeps the bytes from being changed as line ends.
  std::ofstream(s.path, std::ios::binary) << file;
  // 598765 is 59876.5 ms and comes back as 59876, so the half millisecond is lost.
  EXPECT_EQ(sheet_lap_times(s), (std::vector<int>{61234, 59876}));
  // The file is still there and readable; the kind alone now makes the result empty.
  s.kind = DeviceKind::mychron;
  EXPECT_TRUE(sheet_lap_times(s).empty()) << "a dash's session has no lap summary";
}

// Texts come from dashes and from the user: a spreadsheet must show them, never run them.
TEST(DaySheetCsv, TextsAreGuardedAndQuotedNumbersAreNot) {
  // The apostrophe is added before the quoting, so "\rx" ends up with it inside the quotes. The
  // first character decides about the apostrophe, which leaves "a=b" as it is. Commas, quotes and
  // line breaks call for quoting, a tab does not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ann", "Ann"},           {"", ""},
      {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
      {"+1", "'+1"},            {"-5", "'-5"},
      {"@SUM", "'@SUM"},        {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},      {"Cup, 2027", "\"Cup, 2027\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\nlines", "\"two\nlines\""},
      {"a=b", "a=b"}};
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_text_field(text), field) << text;

  const DaySheet sheet = build_day_sheet(sessions_of({{"-Ann", "10:00", "P1", 61234},
                                                      {"Bob", "10:01", "P1", std::nullopt}}));
  // The text starts with the UTF-8 byte order mark, and lines end in CR LF. The mark is a literal
  // of its own because a hex escape takes in as many hex digits as follow, and the "Da" of "Date"
  // would be read as part of it. Bob's missing time leaves both best lap and gap empty, not "N/A".
  EXPECT_EQ(day_sheet_csv(sheet),
            "\xEF\xBB\xBF"
            "Date,Championship,Round,Track,Session,Driver,Vehicle,Best lap (s),Laps,Gap (s),File\r\n"
            "2024-06-28,Cup,Round 1,,P1,'-Ann,K1,61.234,10,0.000,\r\n"
            "2024-06-28,Cup,Round 1,,P1,Bob,K1,,10,,\r\n");
}

}  // namespace
}  // namespace zek
