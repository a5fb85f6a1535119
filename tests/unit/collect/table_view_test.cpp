// What a rebuild shows: lasting row states, the device filter, grouping and sorting.

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "collect/table_view.h"

namespace zek {
namespace {

// Holds everything a rebuild reads. A test adds sessions, adjusts the inputs and calls rows(),
// which builds the table anew each time, so a later change shows in the next call. The callbacks
// capture this, so a Fixture must not be copied: the copy's callbacks would go on reading the
// original's history.
struct Fixture {
  SessionMap model;
  // Pairs of address and file name. Both callbacks below look here, so a session counts as
  // downloaded exactly when it also has a saved path.
  std::set<std::pair<std::string, std::string>> history;
  TableInputs in;

  Fixture() {
    in.was_downloaded = [this](const std::string& ip, const SessionInfo& s) {
      return history.count({ip, s.filename}) != 0;
    };
    in.history_path = [this](const std::string& ip, const SessionInfo& s) {
      return history.count({ip, s.filename}) ? "/out/" + s.filename : std::string();
    };
  }

  // Every session gets the same hour, so within a test the date alone decides the time order. The
  // default best time keeps a session from being hidden as empty, and the default size reads as
  // 1.0 MB. Adding the same address and name again replaces the earlier entry.
  void add(const std::string& ip, const std::string& driver, const std::string& name,
           const std::string& date, const std::string& best = "61234",
           std::int64_t size = 1048576) {
    MychronDevice d(ip);
    d.driver_name = driver;
    SessionInfo s;
    s.filename = name;
    s.date = date;
    s.hour = "10:00:00";
    s.best_time = best;
    s.size = size;
    s.num_laps = 7;
    model.insert_or_assign(row_key(ip, name), make_entry(d, s));
  }

  std::vector<TableRow> rows() const { return build_table_rows(model, in); }
};

// A dash's own row has the bare address as its id and a session row has its row key, so one list
// shows the grouping and the order together.
std::vector<std::string> ids(const std::vector<TableRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

bool has_tag(const TableRow& r, const std::string& tag) {
  return std::find(r.tags.begin(), r.tags.end(), tag) != r.tags.end();
}

// With a team folder, a session another laptop filed reads "downloaded by" that laptop; this
// laptop's own and the new ones read as before.
TEST(TableRows, SessionsAnotherLaptopFiledNameTheLaptop) {
  Fixture f;
  f.add("10.0.0.5", "Luca", "a_1.xrz", "01/03/2025");
  f.add("10.0.0.5", "Luca", "a_2.xrz", "02/03/2025");
  f.add("10.0.0.5", "Luca", "a_3.xrz", "03/03/2025");
  f.history.insert({"10.0.0.5", "a_1.xrz"});
  f.history.insert({"10.0.0.5", "a_2.xrz"});
  // Row 0 is the dash and the sessions follow newest first, so index 2 is a_2, a downloaded one.
  // Its cell is taken before filed_by is set and serves as the plain text to compare with.
  const std::string own_cell = f.rows()[2].values[COL_STATUS];
  // Returning no value means that no other laptop is named, and the cell then stays as it was.
  f.in.filed_by = [](const std::string&, const SessionInfo& s) -> std::optional<std::string> {
    if (s.filename == "a_1.xrz") return "Pit A";
    return std::nullopt;
  };
  auto rows = f.rows();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"10.0.0.5", "10.0.0.5_a_3.xrz",
                                                 "10.0.0.5_a_2.xrz", "10.0.0.5_a_1.xrz"}));
  EXPECT_EQ(rows[3].values[COL_STATUS], own_cell + " by Pit A");
  EXPECT_EQ(rows[2].values[COL_STATUS], own_cell);
  EXPECT_EQ(rows[1].values[COL_STATUS].find(" by "), std::string::npos);
}

TEST(TableRows, GroupedViewShowsDashSummaryAndLastingStatesNewestFirst) {
  Fixture f;
  // Twice the default size, so the summary adds up to 2 + 1 + 1 = 4.0 MB and this row's own size
  // differs from the total.
  f.add("10.0.0.5", "Luca", "a_1.xrz", "01/03/2025", "61234", 2 * 1048576);
  f.add("10.0.0.5", "Luca", "a_2.xrz", "02/03/2025");
  f.add("10.0.0.5", "Luca", "a_3.xrz", "03/03/2025");
  f.history.insert({"10.0.0.5", "a_1.xrz"});
  f.history.insert({"10.0.0.5", "a_2.xrz"});
  // a_2 is now in the history as well as among the fresh downloads. It takes both to get the tag
  // downloaded_new; a_1, in the history only, is plain downloaded.
  f.in.fresh_downloads.insert({"10.0.0.5", "a_2.xrz"});
  auto rows = f.rows();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"10.0.0.5", "10.0.0.5_a_3.xrz",
                                                 "10.0.0.5_a_2.xrz", "10.0.0.5_a_1.xrz"}));
  EXPECT_EQ(rows[0].text, "\U0001F3CE  Luca  (10.0.0.5)");
  // "new" counts the rows not filed when the run began: a_3, and a_2 filed during it.
  EXPECT_EQ(rows[0].values[COL_TIME], "3 sessions  \u2022  2 new  \u2022  4.0 MB");
  EXPECT_EQ(rows[0].tags, std::vector<std::string>{"device_node"});
  EXPECT_TRUE(rows[0].open);
  EXPECT_EQ(rows[1].tags, std::vector<std::string>{"found"});
  // The stripe counts the sessions below the dash, not the dash itself: a_3 is plain, a_2 striped,
  // a_1 plain again.
  EXPECT_EQ(rows[2].tags, (std::vector<std::string>{"downloaded_new", "alt_row"}));
  EXPECT_EQ(rows[3].tags, std::vector<std::string>{"downloaded"});
  EXPECT_EQ(rows[3].values[COL_SAVED_TO], "/out/a_1.xrz");
  EXPECT_EQ(rows[3].values[COL_SIZE], "2.0 MB");
  EXPECT_EQ(rows[3].values[COL_DRIVER], "Luca");
  EXPECT_EQ(rows[3].text, "  a_1.xrz");
  EXPECT_EQ(rows[1].values[COL_TIME], "03/03/2025  10:00:00");

  // The dash formatted since, its new first session listed under an old name: not the
  // session downloaded this run, so not shown as one.
  f.history.erase({"10.0.0.5", "a_2.xrz"});
  // fresh_downloads still names a_2 here. The row reads as found because the history is what
  // decides whether a session was downloaded at all.
  EXPECT_EQ(f.rows()[2].tags, (std::vector<std::string>{"found", "alt_row"}));
  f.history.insert({"10.0.0.5", "a_2.xrz"});

  f.in.sort_descending = false;
  f.in.auto_mode_downloading = true;
  rows = f.rows();
  EXPECT_EQ(rows[1].id, "10.0.0.5_a_1.xrz");
  // With the order turned round a_3 is last. It is the one session not downloaded, and while auto
  // mode downloads it waits as pending instead of found.
  EXPECT_EQ(rows[3].tags, (std::vector<std::string>{"pending"}));
}

// A lap timer's single short session: counted in the singular, its size in bytes, its date
// written as the dashes' are.
TEST(TableRows, ASingleSmallLapTimerSessionReadsLikeTheOthers) {
  Fixture f;
  f.add("10.0.0.7", "Ann", "Ann_Lonato_250303_1405.uni", "2025-03-03", "61234", 900);
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].values[COL_TIME], "1 session  \u2022  1 new  \u2022  900 B");
  EXPECT_EQ(rows[1].values[COL_SIZE], "900 B");
  EXPECT_EQ(rows[1].values[COL_TIME], "03/03/2025  10:00:00");
}

TEST(TableRows, SizesReadInTheUnitThatFitsThem) {
  // Units step by 1024, and small values keep one decimal: 2560 is 2.5 KB, while 40000 is 39.06
  // and reads 39 KB. 1023487 bytes are 999.499 KB and still round to 999. 1024000 would read 1000
  // KB, so it moves up a unit, where 0.977 rounds to 1.0 MB.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},         {1023, "1023 B"},    {1024, "1.0 KB"},     {2560, "2.5 KB"},
      {40000, "39 KB"},   {1023487, "999 KB"}, {1024000, "1.0 MB"}, {4194304, "4.0 MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(TableRows, DashOutsideSetupIsACollapsedFilteredRowCountingHiddenSessions) {
  Fixture f;
  // Once this set has an address, a dash outside it is filtered. The other tests leave it empty,
  // and there no dash is filtered.
  f.in.setup_ips = {"10.0.0.5"};
  f.add("10.0.0.5", "Luca", "a_1.xrz", "01/03/2025");
  f.add("10.0.0.9", "Other", "b_1.xrz", "01/03/2025", "0");  // hidden: no best lap
  f.add("10.0.0.9", "Other", "b_2.xrz", "02/03/2025", "");
  auto rows = f.rows();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"10.0.0.5", "10.0.0.5_a_1.xrz", "10.0.0.9"}));
  EXPECT_EQ(rows[2].text, "\U0001F6AB  Other  (10.0.0.9)");
  // Both sessions of this dash are hidden as empty, yet the summary counts 2, so the row shows
  // what the filter keeps out.
  EXPECT_EQ(rows[2].values[COL_TIME], "2 sessions  \u2022  FILTERED");
  EXPECT_EQ(rows[2].tags, std::vector<std::string>{"filtered_device"});
  EXPECT_FALSE(rows[2].open);

  f.in.hide_empty = false;
  rows = f.rows();
  // Showing empty sessions adds the two rows under the filtered dash: two dashes and three
  // sessions make 5. Row 3 is b_2, whose tag says filtered in place of its download state.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(has_tag(rows[3], "filtered"));
  EXPECT_FALSE(has_tag(rows[3], "found"));

  // The time view leaves such dashes out entirely.
  f.in.view_mode = "by_time";
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5_a_1.xrz"}));
}

TEST(TableRows, ADashWhoseSessionsAreAllHiddenHasNoRow) {
  Fixture f;
  f.add("10.0.0.5", "Luca", "a_1.xrz", "01/03/2025");
  f.add("10.0.0.6", "Marco", "b_1.xrz", "01/03/2025");
  f.history.insert({"10.0.0.6", "b_1.xrz"});
  f.in.hide_downloaded = true;
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5", "10.0.0.5_a_1.xrz"}));
}

TEST(TableRows, TimeViewMixesDashesByRecordingTimeWithUnreadableDatesOldest) {
  Fixture f;
  f.add("10.0.0.5", "", "a_1.xrz", "02/03/2025");
  // A date that cannot be read sorts as the oldest, so this row comes last with the newest on top
  // and first once the order is turned round.
  f.add("10.0.0.6", "Marco", "b_1.xrz", "not a date");
  f.add("10.0.0.6", "Marco", "b_2.xrz", "03/03/2025");
  f.add("10.0.0.5", "", "a_2.xrz", "01/03/2025");
  f.in.view_mode = "by_time";
  auto rows = f.rows();
  ASSERT_EQ(ids(rows), (std::vector<std::string>{"10.0.0.6_b_2.xrz", "10.0.0.5_a_1.xrz",
                                                 "10.0.0.5_a_2.xrz", "10.0.0.6_b_1.xrz"}));
  EXPECT_EQ(rows[1].values[COL_DRIVER], "10.0.0.5  (10.0.0.5)");  // empty name: address
  EXPECT_EQ(rows[0].values[COL_DRIVER], "Marco  (10.0.0.6)");
  // Without dash rows the stripe follows the position in the whole table, whichever dash a session
  // belongs to.
  EXPECT_TRUE(has_tag(rows[1], "alt_row"));
  EXPECT_FALSE(has_tag(rows[2], "alt_row"));

  f.in.sort_descending = false;
  EXPECT_EQ(f.rows().front().id, "10.0.0.6_b_1.xrz");

  // The selection narrows the time view to one dash. The order is still oldest first from above,
  // so a_2 of the first of March precedes a_1 of the second.
  f.in.selected_ip = "10.0.0.5";
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5_a_2.xrz", "10.0.0.5_a_1.xrz"}));
}

TEST(TableRows, EqualKeysKeepModelOrderInBothDirections) {
  Fixture f;
  // Neither date can be read, so both sessions get the same oldest key and only the order in which
  // they were added can separate them.
  f.add("10.0.0.5", "L", "first.xrz", "bad");
  f.add("10.0.0.5", "L", "second.xrz", "worse");
  f.in.view_mode = "by_time";
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5_first.xrz",
                                                      "10.0.0.5_second.xrz"}));
  // Getting the ascending order by reversing the descending list would swap these two; equal keys
  // must stay put in both directions.
  f.in.sort_descending = false;
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5_first.xrz",
                                                      "10.0.0.5_second.xrz"}));
}

TEST(DeviceMenu, CountsNewSessionsAndOffersChangeVehicleToMychronOnly) {
  // The two numbers are the dash's listed sessions and how many of them are new; the second
  // appears in the label.
  auto menu = device_menu_entries(DeviceKind::mychron, 5, 2);
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[1].text, "Download all new from this dash (2)");
  EXPECT_TRUE(menu[1].enabled);
  EXPECT_EQ(menu[3].text, "Change vehicle\u2026");
  EXPECT_TRUE(menu[4].separator);
  EXPECT_EQ(menu[5].text, "Format Memory\u2026");

  menu = device_menu_entries(DeviceKind::unigo, 0, 0);
  // With no sessions listed the entry asks for a scan and is disabled. Entries that do not apply
  // stay in the menu greyed out, so "Change vehicle…" is at index 3 for both kinds.
  EXPECT_EQ(menu[1].text, "Download all new from this dash (scan first)");
  EXPECT_FALSE(menu[1].enabled);
  EXPECT_EQ(menu[3].text, "Change vehicle\u2026  (MyChron only)");
  EXPECT_FALSE(menu[3].enabled);
}

TEST(SortButton, NamesTheOrder) {
  // The label names the order in effect, not the one a click would switch to.
  EXPECT_EQ(sort_button_text(true), "\u2195  Latest First");
  EXPECT_EQ(sort_button_text(false), "\u2195  Oldest First");
}

// A heading's sort: a session without a best lap (an out-lap) sorts last both ways, equal
// values keep the time order; the stored word of anything unsortable reads as the time.
TEST(TableRows, ByBestLapTheSessionsWithoutOneSortLastBothWays) {
  Fixture f;
  f.in.view_mode = "by_time";
  f.add("10.0.0.5", "Luca", "out.xrz", "05/03/2025", "0");
  f.add("10.0.0.5", "Luca", "slow.xrz", "01/03/2025", "62000");
  f.add("10.0.0.5", "Luca", "fast_old.xrz", "02/03/2025", "61000");
  f.add("10.0.0.5", "Luca", "fast_new.xrz", "03/03/2025", "61000");
  // The out-lap has a best time of "0" and would be hidden as empty, so the filter has to be off
  // for its place in the order to be seen.
  f.in.hide_empty = false;
  f.in.sort_column = COL_BEST;
  f.in.column_descending = false;
  // Taken as a number the "0" would come first here, so a missing best time has to be set apart
  // before the values are compared. The two laps of 61000 tie and fall back to the time order,
  // which is still newest first.
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5_fast_new.xrz",
                                                     "10.0.0.5_fast_old.xrz",
                                                     "10.0.0.5_slow.xrz", "10.0.0.5_out.xrz"}));
  f.in.column_descending = true;
  // Only the order of differing times turns round: 62000 now leads, the tied pair keeps newest
  // first and the out-lap stays at the end.
  EXPECT_EQ(ids(f.rows()), (std::vector<std::string>{"10.0.0.5_slow.xrz",
                                                     "10.0.0.5_fast_new.xrz",
                                                     "10.0.0.5_fast_old.xrz", "10.0.0.5_out.xrz"}));
  EXPECT_EQ(sort_column_from("best"), COL_BEST);
  EXPECT_EQ(sort_column_from("track"), COL_TIME);
  EXPECT_EQ(sort_column_from(""), COL_TIME);
}

}  // namespace
}  // namespace zek
