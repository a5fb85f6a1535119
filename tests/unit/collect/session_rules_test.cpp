// The session model's pure rules: sort keys, visibility, status cells and the merge.

#include <gtest/gtest.h>

#include <algorithm>

#include "collect/session_model.h"

namespace zek {
namespace {

// The defaults make a session that counts as non-empty: a best time of "61234" and 1048576 bytes,
// with date and hour blank. A test passes just the fields its rule reads and fills earlier
// positions with {}, since the arguments are positional. The strings come in by value so that they
// can be moved into the struct.
SessionInfo session(std::string name, std::string date = {}, std::string hour = {},
                    std::string best = "61234", std::int64_t size = 1048576) {
  SessionInfo s;
  s.filename = std::move(name);
  s.date = std::move(date);
  s.hour = std::move(hour);
  s.best_time = std::move(best);
  s.size = size;
  return s;
}

// The device gets an address and nothing else. The entry is built through make_entry, so these
// tests merge the same kind of entry that the Entry test examines.
SessionEntry entry(const std::string& ip, SessionInfo s) {
  MychronDevice d(ip);
  return make_entry(d, s);
}

// ---- Sort key ---------------------------------------------------------------------------------

struct SortCase {
  // A blank string stands for a missing field. The two are not equal: a date without an hour is
  // still readable, an hour without a date is not.
  std::string date, hour;
  bool readable;
};

class SortKeyTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortKeyTest, ReadsDashAndIsoDatesAndTreatsTheRestAsOldest) {
  const auto& c = GetParam();
  // The file name is the same in every case, so a different key can only come from the date and
  // the hour.
  auto key = session_sort_key(session("a.xrz", c.date, c.hour));
  // Input that cannot be read gives the sentinel OLDEST_SORT_KEY instead of an error. A bad hour
  // spoils a good date too: "31/12/2025" with "25:00" must equal the sentinel, while the same date
  // with a blank hour must not.
  EXPECT_EQ(key != OLDEST_SORT_KEY, c.readable) << c.date << " | " << c.hour;
}

// Single digits ("1/2/2025", "9:5:7") and missing seconds are accepted; a two-digit year and a
// trailing character are refused. The cases are named by index because gtest allows only letters,
// digits and underscores in a name, which rules out using the dates.
INSTANTIATE_TEST_SUITE_P(
    Formats, SortKeyTest,
    ::testing::Values(SortCase{"31/12/2025", "14:05:09", true},
                      SortCase{"31/12/2025", "14:05", true}, SortCase{"31/12/2025", "", true},
                      SortCase{"1/2/2025", "9:5:7", true},
                      SortCase{"2025-12-31", "14:05:09", true},
                      SortCase{"2025-12-31", "", true}, SortCase{"", "14:05:09", false},
                      SortCase{"31/02/2025", "", false},   // no such day
                      SortCase{"29/02/2024", "", true},    // leap day
                      SortCase{"29/02/2025", "", false}, SortCase{"31/12/25", "", false},
                      SortCase{"31/12/2025", "25:00", false},
                      SortCase{"31/12/2025x", "", false}, SortCase{"garbage", "", false},
                      SortCase{"", "", false}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(SortKey, OrdersDayMonthYearByTimeAndADateWithoutHourByItsDay) {
  auto day_only = session_sort_key(session("a", "31/12/2025"));
  auto later_that_day = session_sort_key(session("b", "31/12/2025", "00:00:01"));
  auto day_before = session_sort_key(session("c", "30/12/2025", "23:59:59"));
  auto iso_same = session_sort_key(session("d", "2025-12-31"));
  // The key of a date without an hour sits at the start of its day: after 23:59:59 on the 30th and
  // before 00:00:01 on the 31st. The ISO spelling must give the identical key, or sessions written
  // in the two formats would not sort together.
  EXPECT_LT(day_before, day_only);
  EXPECT_LT(day_only, later_that_day);
  EXPECT_EQ(day_only, iso_same);
  // Month before day would make 01/02 the second of January; the dash writes day first.
  EXPECT_GT(session_sort_key(session("e", "01/02/2025")),
            session_sort_key(session("f", "31/01/2025")));
}

// ---- Visibility -------------------------------------------------------------------------------

struct VisCase {
  // Kept as text because the rule compares text: "", "0" and "00" are three different inputs, and
  // parsing them to numbers would merge the last two.
  std::string best;
  // The order matters, as the table fills these by position. {"61234", true, true, false, true} is
  // a downloaded session with a best time while only empty ones are hidden, so it stays visible.
  bool done, hide_empty, hide_downloaded, visible;
};

class VisibilityTest : public ::testing::TestWithParam<VisCase> {};

TEST_P(VisibilityTest, HidesEmptyAndDownloadedSessionsOnlyWhenAsked) {
  const auto& c = GetParam();
  // Date and hour are blank in every case, so each visible result also shows that a session is not
  // hidden for lacking a date.
  EXPECT_EQ(session_is_visible(session("a", {}, {}, c.best), c.done, c.hide_empty,
                               c.hide_downloaded),
            c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisibilityTest,
    ::testing::Values(VisCase{"61234", false, true, false, true},
                      VisCase{"", false, true, false, false},
                      VisCase{"0", false, true, false, false},
                      VisCase{"0", true, true, false, false},  // empty wins over downloaded
                      VisCase{"", false, false, false, true},
                      VisCase{"00", false, true, false, true},  // only exactly "0" is empty
                      VisCase{"61234", true, true, true, false},
                      VisCase{"61234", true, true, false, true},
                      VisCase{"61234", false, true, true, true}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// ---- Status cells -----------------------------------------------------------------------------

std::string bar(int filled) {
  std::string s;
  // The result is ten glyphs wide whatever the argument: 2 gives two filled and eight hollow ones.
  // A glyph takes several bytes in UTF-8, so it is appended as a string and cannot be repeated as
  // a single char.
  for (int i = 0; i < 10; ++i) s += i < filled ? "\u25B0" : "\u25B1";
  return s;
}

// One glyph covers ten percent, and an exact half goes to the even count: 5% is 0.5 and gives 0,
// 15% is 1.5 and gives 2, 25% is 2.5 and gives 2. Rounding halves up would turn the first into 1
// and the last into 3. Values outside 0 to 100 are held to an empty or a full bar.
TEST(Bar, RoundsHalvesToEven) {
  struct {
    double percent;
    int filled;
  } cases[] = {{0, 0}, {5, 0}, {15, 2}, {25, 2}, {35, 4}, {95, 10}, {99.9, 10}, {100, 10},
               {-20, 0}, {250, 10}, {44, 4}, {46, 5}};
  // bar_text takes a fraction, the table holds percents, hence the division. All rows share one
  // test, so the percent is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(bar_text(c.percent / 100), bar(c.filled)) << c.percent;
}

struct CellCase {
  std::string state;
  // No value and 0.0 are different: without a percent a download reads "starting…", with 0.0 it
  // reads "0%".
  std::optional<double> percent;
  // An empty reason counts as no reason. Both give the bar and "failed", while a real reason takes
  // the place of the bar.
  std::optional<std::string> reason;
  std::string text;
};

class StatusCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(StatusCellTest, BuildsTheCellOfEachState) {
  const auto& c = GetParam();
  EXPECT_EQ(format_status_cell(c.state, c.percent, c.reason), c.text);
}

// The number is cut, not rounded, while the bar rounds: 99.9 shows a full bar beside 99%, so 100%
// never appears early. 140 is held to 100 and -3 to 0, and the number is padded to three places so
// that the text keeps its width. A state without a cell of its own, "mystery", comes back as the
// bare word.
INSTANTIATE_TEST_SUITE_P(
    States, StatusCellTest,
    ::testing::Values(
        CellCase{"downloading", std::nullopt, std::nullopt, "\u2B07  " + bar(0) + "  starting\u2026"},
        CellCase{"downloading", 0.0, std::nullopt, "\u2B07  " + bar(0) + "    0%"},
        CellCase{"downloading", 25.0, std::nullopt, "\u2B07  " + bar(2) + "   25%"},
        CellCase{"downloading", 99.9, std::nullopt, "\u2B07  " + bar(10) + "   99%"},
        CellCase{"downloading", 140.0, std::nullopt, "\u2B07  " + bar(10) + "  100%"},
        CellCase{"downloading", -3.0, std::nullopt, "\u2B07  " + bar(0) + "    0%"},
        CellCase{"converting", std::nullopt, std::nullopt, "\u2699  " + bar(10) + "  converting\u2026"},
        CellCase{"downloaded", std::nullopt, std::nullopt, "\u2713  " + bar(10) + "  done"},
        CellCase{"new", std::nullopt, std::nullopt, "\u2713  " + bar(10) + "  new"},
        CellCase{"pending", std::nullopt, std::nullopt, "\u25CC  " + bar(0) + "  queued"},
        CellCase{"found", std::nullopt, std::nullopt, "\u2726  " + bar(0) + "  not saved"},
        CellCase{"failed", std::nullopt, std::string("dash busy"), "\u2715  failed \u2014 dash busy"},
        CellCase{"failed", std::nullopt, std::string(), "\u2715  " + bar(0) + "  failed"},
        CellCase{"failed", std::nullopt, std::nullopt, "\u2715  " + bar(0) + "  failed"},
        CellCase{"waiting", std::nullopt, std::nullopt, "\u23F8  " + bar(0) + "  waiting"},
        CellCase{"mystery", std::nullopt, std::nullopt, "mystery"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// The words returned are states that format_status_cell knows: "pending" reads as queued there and
// "found" as not saved.
TEST(NotDownloadedState, IsQueuedOnlyWhileAutoModeDownloads) {
  EXPECT_EQ(not_downloaded_state(true), "pending");
  EXPECT_EQ(not_downloaded_state(false), "found");
}

TEST(Openable, RowsStillBeingWrittenAreNot) {
  // The argument is a row's tag list, not a single state, so the striping tag alt_row must not
  // affect the answer. A row with no tags at all is openable.
  EXPECT_FALSE(file_is_openable({"downloading", "alt_row"}));
  EXPECT_FALSE(file_is_openable({"converting"}));
  EXPECT_TRUE(file_is_openable({"downloaded_new", "alt_row"}));
  EXPECT_TRUE(file_is_openable({}));
}

// ---- Model ------------------------------------------------------------------------------------

std::vector<std::string> keys_of(const SessionMap& m) {
  std::vector<std::string> keys;
  // The keys come out in the map's own order and are deliberately not sorted, so comparing two
  // lists checks the order as well as the content.
  for (const auto& [k, e] : m) keys.push_back(k);
  return keys;
}

TEST(Merge, ReplacesOneDashAndMovesItToTheEndLeavingOthersInOrder) {
  SessionMap model;
  for (auto [ip, name] : {std::pair{"10.0.0.1", "a"}, {"10.0.0.2", "b"}, {"10.0.0.1", "c"},
                          {"10.0.0.3", "d"}}) {
    model.insert_or_assign(row_key(ip, name), entry(ip, session(name, {}, {}, "1", 100)));
  }
  auto before = keys_of(model);
  auto result = merge_device_sessions(
      model, "10.0.0.1",
      {entry("10.0.0.1", session("x", {}, {}, "1", 1000)),
       entry("10.0.0.1", session("y", {}, {}, "1", 2000))});
  // The model held 1_a, 2_b, 1_c, 3_d by last address digit. Dropping the first dash leaves 2_b,
  // 3_d, and its new sessions x and y follow in the order they were listed.
  EXPECT_EQ(keys_of(result.model),
            (std::vector<std::string>{"10.0.0.2_b", "10.0.0.3_d", "10.0.0.1_x", "10.0.0.1_y"}));
  // The totals cover the whole merged model, not just the dash that was replaced: two kept files
  // of 100 bytes and the two new ones make 4 files and 3200 bytes.
  EXPECT_EQ(result.total_files, 4);
  EXPECT_EQ(result.total_bytes, 100 + 100 + 1000 + 2000);
  EXPECT_EQ(keys_of(model), before);  // input untouched
  EXPECT_EQ(device_session_keys(result.model, "10.0.0.1"),
            (std::vector<std::string>{"10.0.0.1_x", "10.0.0.1_y"}));
  EXPECT_TRUE(device_session_keys(result.model, "10.0.0.9").empty());
}

TEST(Merge, AnEmptyListingDropsTheDash) {
  SessionMap model;
  model.insert_or_assign("10.0.0.1_a", entry("10.0.0.1", session("a")));
  // An empty list is a replacement like any other, so a caller that passes one removes every row
  // of that dash.
  auto result = merge_device_sessions(model, "10.0.0.1", {});
  EXPECT_TRUE(result.model.empty());
  EXPECT_EQ(result.total_files, 0);
  EXPECT_EQ(result.total_bytes, 0);
}

// Every model entry keeps the dash's record for naming and downloading; a copy of the whole
// listing in each entry made memory and time grow with the square of the listed sessions.
TEST(Entry, KeepsTheDashRecordWithoutItsListing) {
  MychronDevice d("10.0.0.7");
  d.kind = DeviceKind::unigo;
  d.device_name = "Kart B";
  d.driver_name = "Ann";
  d.connected = true;
  d.last_error = "late";
  d.listing_ok = true;
  d.metadata["veicolo"] = "Rotax";
  for (int i = 0; i < 500; ++i) d.sessions.push_back(session("s" + std::to_string(i)));

  // The session handed over is an element of the device's own listing. It has to arrive in
  // e.session while the list it came from stays out of e.device.
  const SessionEntry e = make_entry(d, d.sessions[42]);
  EXPECT_EQ(e.session.filename, "s42");
  // Capacity is checked instead of size because a vector that was copied and then cleared has size
  // 0 but still holds its memory.
  EXPECT_EQ(e.device.sessions.capacity(), 0u) << "the listing's buffer came along";
  EXPECT_EQ(e.device.ip, d.ip);
  EXPECT_EQ(e.device.kind, d.kind);
  EXPECT_EQ(e.device.device_name, d.device_name);
  EXPECT_EQ(e.device.driver_name, d.driver_name);
  EXPECT_EQ(e.device.connected, d.connected);
  EXPECT_EQ(e.device.last_error, d.last_error);
  EXPECT_EQ(e.device.listing_ok, d.listing_ok);
  EXPECT_EQ(e.device.metadata, d.metadata);
}

TEST(RowKey, IsAddressUnderscoreFileName) {
  // The file name has an underscore of its own, so only the first underscore in a key separates
  // the address from the name.
  EXPECT_EQ(row_key("192.168.1.20", "a_0001.xrz"), "192.168.1.20_a_0001.xrz");
}

}  // namespace
}  // namespace zek
