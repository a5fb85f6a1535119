/*
 * Checks the record of downloaded sessions, from writing it to finding it again. A mark is saved
 * to a JSON file under the address and then the session's file name; since a dash can use a name
 * twice, the queries also compare size, date, hour and serial. The same record lets
 * build_dest_path replace a session's own file but not another's, and supplies what the day sheet
 * shows. Tests that play a restart end one engine and create another on the same temporary home,
 * so what the second one knows has come from disk.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/mychron_downloader.h"
#include "engine/store/config_rules.h"
#include "engine/store/dest_path.h"
#include "engine/store/download_history.h"
#include "tests/support/named_session.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;
using test::named_session;

SessionInfo listed(const std::string& name, std::int64_t size, const std::string& date,
                   const std::string& hour) {
  // Size, date and hour are the session's own share of its identity; the serial comes from the
  // registry instead.
  SessionInfo s = named_session(name);
  s.size = size;
  s.date = date;
  s.hour = hour;
  return s;
}

// GoogleTest builds a new fixture for each test, so each one has a home of its own and no history
// carries over.
class HistoryTest : public ::testing::Test {
 protected:
  fs::path history_path() const { return home.state_dir() / "download_history.json"; }
  // Each call makes a separate engine on the same home. Tests that plant a history file do so
  // before calling this, so that the engine finds it.
  std::unique_ptr<MychronDownloader> engine() {
    MychronDownloaderOptions o;
    o.output_dir = home.path() / "out";
    o.conn_log = std::make_shared<test::RecordingConnLog>();
    return std::make_unique<MychronDownloader>(o);
  }
  test::TempHome home;
  test::ConsoleCapture console;
};

TEST_F(HistoryTest, MarkRecordsPathAndTimeAndSurvivesARestart) {
  {
    // The block ends this engine before the file is read and a second engine starts, so the later
    // answers cannot come from its memory.
    auto e = engine();
    EXPECT_FALSE(e->was_downloaded("10.0.0.5", named_session("a_1.xrz")));
    e->mark_downloaded("10.0.0.5", named_session("a_1.xrz"), "/out/Ann_1.xrk");
    EXPECT_TRUE(e->was_downloaded("10.0.0.5", named_session("a_1.xrz")));
    EXPECT_FALSE(e->was_downloaded("10.0.0.6", named_session("a_1.xrz"))) << "keyed by address";
    EXPECT_EQ(e->downloaded_path("10.0.0.5", named_session("a_1.xrz")), "/out/Ann_1.xrk");
  }
  J on_disk = J::parse(test::slurp(history_path()));
  const J& record = on_disk["downloaded"]["10.0.0.5"]["a_1.xrz"];
  EXPECT_EQ(record["path"], "/out/Ann_1.xrk");
  // Local ISO 8601 with microseconds: 2026-03-05T11:13:00.123456
  std::string ts = record["timestamp"];
  // Ten characters of date, the T, eight of time, the point and six digits make 26, which puts the
  // T at index 10 and the point at 19.
  ASSERT_EQ(ts.size(), 26u) << ts;
  EXPECT_EQ(ts[10], 'T');
  EXPECT_EQ(ts[19], '.');
  auto e = engine();
  EXPECT_TRUE(e->was_downloaded("10.0.0.5", named_session("a_1.xrz")));
}

// The setting changes is_downloaded only. was_downloaded reports what the history holds either
// way, so code that needs the fact and not the user's preference must ask that one.
TEST_F(HistoryTest, SkipDownloadedOffMeansNothingCountsAsDownloaded) {
  auto e = engine();
  e->mark_downloaded("10.0.0.5", named_session("a_1.xrz"), "/out/x.xrk");
  EXPECT_TRUE(e->is_downloaded("10.0.0.5", named_session("a_1.xrz")));
  e->config_set("skip_downloaded", false);
  EXPECT_FALSE(e->is_downloaded("10.0.0.5", named_session("a_1.xrz")));
  EXPECT_TRUE(e->was_downloaded("10.0.0.5", named_session("a_1.xrz")));
}

TEST_F(HistoryTest, ConcurrentMarksAllEndUpSaved) {
  auto e = engine();
  // 240 records go into one file, each thread writing under its own address. If two marks could
  // save from stale copies of the history, the later write would drop the other's record and a
  // check below would fail.
  constexpr int kThreads = 12, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        e->mark_downloaded("10.0.0." + std::to_string(t),
                            named_session("s_" + std::to_string(i) + ".xrz"),
                            "/out/" + std::to_string(t) + "_" + std::to_string(i) + ".xrk");
        e->was_downloaded("10.0.0.0", named_session("s_0.xrz"));  // readers run alongside
      }
    });
  }
  for (auto& th : threads) th.join();
  J on_disk = J::parse(test::slurp(history_path()));
  // operator[] on this non-const value adds a null for an absent address, and contains is false on
  // a null, so a lost address shows up as a failed check and not as a crash.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(on_disk["downloaded"]["10.0.0." + std::to_string(t)].contains(
          "s_" + std::to_string(i) + ".xrz"));
  EXPECT_FALSE(fs::exists(history_path().string() + ".tmp"));
}

struct BadHistory {
  const char* label;
  std::string content;
};
// Takes the home and helpers from HistoryTest and adds only the parameter interface; TestWithParam
// would bring in a second ::testing::Test base.
class UnreadableHistory : public HistoryTest, public ::testing::WithParamInterface<BadHistory> {};

TEST_P(UnreadableHistory, IsSetAsideInsteadOfBeingOverwritten) {
  test::spit(history_path(), GetParam().content);
  auto e = engine();
  EXPECT_EQ(e->history_snapshot(), empty_history());
  EXPECT_FALSE(e->config_saves_blocked()) << "the configuration is not affected";
  // Both the count and the content matter: one copy, byte for byte what was there, so that nothing
  // the old file held is lost.
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(history_path().parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("download_history.json.unreadable-")) {
      ++backups;
      EXPECT_EQ(test::slurp(entry.path()), GetParam().content);
    }
  }
  EXPECT_EQ(backups, 1);
  // Matched only up to the bracket, so the reason that follows may differ from case to case.
  EXPECT_NE(console.text().find("WARNING: " + history_path().string() + " unreadable ("),
            std::string::npos);
  // New downloads are recorded in a fresh file; the old one stays aside.
  e->mark_downloaded("10.0.0.5", named_session("a_1.xrz"), "/out/x.xrk");
  EXPECT_TRUE(J::parse(test::slurp(history_path()))["downloaded"].contains("10.0.0.5"));
}

// Only the first row fails to parse; the others are valid JSON of an unacceptable shape. The last
// one even has a proper downloaded map and is refused solely for its 200 nested arrays, although
// they sit under another key.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableHistory,
    ::testing::Values(BadHistory{"invalid_json", "{\"downloaded\": {"},
                      BadHistory{"not_an_object", "42"},
                      BadHistory{"no_downloaded_map", "{\"other\": 1}"},
                      BadHistory{"downloaded_not_a_map", "{\"downloaded\": [1]}"},
                      // Copying or comparing a value nests once per level: a file someone
                      // else wrote must not be able to overflow the stack later.
                      BadHistory{"nested_too_deep", "{\"downloaded\": {}, \"x\": " +
                                                        std::string(200, '[') +
                                                        std::string(200, ']') + "}"}),
    [](const auto& p) { return std::string(p.param.label); });

// Odd values inside a proper downloaded map do not make the whole file unreadable. A 7 where an
// address's map belongs holds no sessions, and marking under that address puts a map in its place.
// A 1 where a record belongs still says that the name was downloaded, but it has no path to give.
TEST_F(HistoryTest, OddlyShapedEntriesAreToleratedByQueries) {
  test::spit(history_path(), R"({"downloaded": {"10.0.0.5": 7, "10.0.0.6": {"a.xrz": 1}}})");
  auto e = engine();
  EXPECT_FALSE(e->was_downloaded("10.0.0.5", named_session("a.xrz")));
  EXPECT_TRUE(e->was_downloaded("10.0.0.6", named_session("a.xrz")));
  EXPECT_EQ(e->downloaded_path("10.0.0.6", named_session("a.xrz")), std::nullopt);
  e->mark_downloaded("10.0.0.5", named_session("b.xrz"), "/p");
  EXPECT_TRUE(e->was_downloaded("10.0.0.5", named_session("b.xrz")));
}

TEST_F(HistoryTest, BuildDestPathAvoidsAnotherSessionsFile) {
  auto e = engine();
  MychronDevice device("10.0.0.5");
  device.driver_name = "Ann";
  SessionInfo first;
  first.filename = "a_1.xrz";
  first.track = "Lonato";
  fs::path p1 = e->build_dest_path(device, first);
  EXPECT_EQ(p1, home.path() / "out" / "Lonato" / "Ann_NoTime_1.xrz");
  // Only the .xrk is put on disk, as after a conversion. fs::path(p1) makes a copy because
  // replace_extension changes the object it is called on, and p1 is compared again below.
  test::spit(fs::path(p1).replace_extension(".xrk"), "converted");
  e->mark_downloaded("10.0.0.5", first, fs::path(p1).replace_extension(".xrk"));
  EXPECT_EQ(e->build_dest_path(device, first), p1) << "the same session replaces its own file";
  // After a format the dash numbers again from 1: a different session, same name.
  MychronDevice other("10.0.0.7");
  other.driver_name = "Ann";
  // This address has no record of the name, so the same file now counts as another session's and
  // the counter starts at 2.
  EXPECT_EQ(e->build_dest_path(other, first),
            home.path() / "out" / "Lonato" / "Ann_NoTime_1 (2).xrz");
}


// ---- Which listed session a record is --------------------------------------------------

struct MatchCase {
  const char* label;
  J record;
  SessionIdentity session;
  bool matches;
};

// Normalises date and hour into the form that records hold, so the rows can use whichever spelling
// a device sends. An empty serial means that none is known.
SessionIdentity id(std::optional<std::int64_t> size, const std::string& date,
                   const std::string& hour, const std::string& serial = {}) {
  SessionIdentity i;
  i.size = size;
  i.date = history_date(date);
  i.hour = history_hour(hour);
  i.serial = serial;
  return i;
}

// GoogleTest finds this through argument-dependent lookup and prints the label when a case fails;
// without it the message would show the struct's raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.label; }

class RecordMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RecordMatch, TellsSessionsOfOneNameApart) {
  EXPECT_EQ(history_record_matches(GetParam().record, GetParam().session), GetParam().matches);
}

// Date and hour are in normalised form, without leading zeros in the date and without seconds in
// the hour; a session's values must be brought to the same form before they are compared.
const J kRecord = {{"path", "/out/a.xrk"}, {"timestamp", "2024-06-01T18:00:00.000000"},
                   {"size", 1000},          {"date", "1/6/2024"},
                   {"hour", "10:15"},       {"serial", "4711"}};
// Works on its own copy, so the shared record stays whole for the other rows.
J without(J record, const char* key) {
  record.erase(key);
  return record;
}
// Written by an earlier version: path and time only.
const J kLegacy = {{"path", "/out/a.xrk"}, {"timestamp", "2024-06-01T10:00:00.123456"}};

// A full record must agree in size, date and hour, while the serial counts only when both sides
// have one. A record with just path and time is judged by its timestamp: written at 10:00, it
// matches a session dated up to 22:00 that day, a 12-hour margin for a dash clock that runs ahead,
// but not one at 22:01. A session whose date cannot be read gives nothing to hold against such a
// record, so it matches, as does a record that is not an object.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordMatch,
    ::testing::Values(
        MatchCase{"same_session", kRecord, id(1000, "01/06/2024", "10:15:00", "4711"), true},
        MatchCase{"hour_spelt_otherwise", kRecord, id(1000, "1/6/2024", "10:15", "4711"), true},
        MatchCase{"other_size", kRecord, id(2000, "01/06/2024", "10:15:00", "4711"), false},
        MatchCase{"other_date", kRecord, id(1000, "02/06/2024", "10:15:00", "4711"), false},
        MatchCase{"other_hour", kRecord, id(1000, "01/06/2024", "11:15:00", "4711"), false},
        MatchCase{"other_dash", kRecord, id(1000, "01/06/2024", "10:15:00", "4712"), false},
        MatchCase{"no_discovery_reply_this_run", kRecord, id(1000, "01/06/2024", "10:15:00"),
                  true},
        MatchCase{"record_without_serial", without(kRecord, "serial"),
                  id(1000, "01/06/2024", "10:15:00", "4712"), true},
        MatchCase{"record_without_serial_other_size", without(kRecord, "serial"),
                  id(999, "01/06/2024", "10:15:00", "4712"), false},
        MatchCase{"legacy_session_before_download", kLegacy, id(1000, "01/06/2024", "09:00:00"),
                  true},
        MatchCase{"legacy_clock_ahead_within_margin", kLegacy, id(1000, "01/06/2024", "22:00:00"),
                  true},
        MatchCase{"legacy_session_recorded_later", kLegacy, id(1000, "01/06/2024", "22:01:00"),
                  false},
        MatchCase{"legacy_lap_timer_date", kLegacy, id(1000, "2024-06-03", "08:00:00"), false},
        MatchCase{"legacy_unreadable_date", kLegacy, id(1000, "", "22:01:00"), true},
        MatchCase{"legacy_odd_value", J(1), id(1000, "01/06/2024", "10:15:00"), true}),
    [](const auto& p) { return std::string(p.param.label); });

// Hours get two digits and lose their seconds, dates lose their leading zeros, and text that is no
// hour comes back as it was. The order of a date's parts is kept, so 1/6/2024 and 2024-6-1 remain
// different strings for the same day.
TEST(HistoryNormalising, OneDateAndOneHourWhateverTheirPadding) {
  EXPECT_EQ(history_hour("9:05"), history_hour("09:05:00"));
  EXPECT_EQ(history_hour(" 9:05:59 "), "09:05");
  EXPECT_EQ(history_hour("noon"), "noon");
  EXPECT_EQ(history_date("01/06/2024"), history_date("1/6/2024"));
  EXPECT_EQ(history_date("2024-06-01"), "2024-6-1");
}

// A dash formatted, two new sessions recorded: the same names, new dates and sizes.
TEST_F(HistoryTest, AFormattedDashsNewSessionsAreNotDownloadedAndEveryOneIsKept) {
  const std::string ip = "10.0.0.5";
  // The two share a name and an address but differ in size, date and hour.
  const SessionInfo before = listed("a_0001.xrz", 1000, "01/06/2024", "10:15:00");
  const SessionInfo after = listed("a_0001.xrz", 2000, "05/06/2024", "9:30:00");
  {
    auto e = engine();
    e->mark_downloaded(ip, before, "/out/first.xrk");
    EXPECT_TRUE(e->was_downloaded(ip, before));
    EXPECT_FALSE(e->was_downloaded(ip, after));
    EXPECT_FALSE(e->is_downloaded(ip, after));
    EXPECT_EQ(e->downloaded_path(ip, after), std::nullopt) << "never another session's file";
    e->mark_downloaded(ip, after, "/out/second.xrk");
    // Downloaded again (a named download): its record is replaced, not kept twice.
    e->mark_downloaded(ip, after, "/out/second-again.xrk");
  }
  const J on_disk = J::parse(test::slurp(history_path()));
  const J& newest = on_disk["downloaded"][ip]["a_0001.xrz"];
  EXPECT_EQ(newest["path"], "/out/second-again.xrk") << "earlier versions read this path";
  EXPECT_EQ(newest["size"], 2000);
  EXPECT_EQ(newest["date"], "5/6/2024");
  EXPECT_EQ(newest["hour"], "09:30");
  EXPECT_FALSE(newest.contains("serial")) << "no discovery reply gave one";
  // One and not two: the repeated download has the identity of /out/second.xrk and took its place,
  // while the first session's record moved into this list when a different identity arrived under
  // its name.
  ASSERT_EQ(newest["earlier"].size(), 1u) << on_disk.dump(2);
  EXPECT_EQ(newest["earlier"][0]["path"], "/out/first.xrk");
  EXPECT_EQ(newest["earlier"][0]["size"], 1000);

  // After the restart a query has to look at the newest record and also at its earlier list. The
  // session of 3000 bytes matches neither and counts as new.
  auto e = engine();
  EXPECT_TRUE(e->was_downloaded(ip, before));
  EXPECT_TRUE(e->was_downloaded(ip, after));
  EXPECT_EQ(e->downloaded_path(ip, before), "/out/first.xrk");
  EXPECT_EQ(e->downloaded_path(ip, after), "/out/second-again.xrk");
  EXPECT_FALSE(e->was_downloaded(ip, listed("a_0001.xrz", 3000, "07/06/2024", "9:30")));
}

TEST_F(HistoryTest, ADashAtAnAddressAnotherDashUsedIsToldApartByItsSerial) {
  const std::string ip = "10.0.0.5";
  // Alike dashes: the same name, size and time on both; only the serial differs.
  const SessionInfo s = listed("a_0001.xrz", 1000, "01/06/2024", "10:15:00");
  auto e = engine();
  DiscoveryRecord first;
  first.serial = "4711";
  // Must come before the mark: the session carries no serial, so the one recorded is whatever the
  // registry holds for the address at that moment.
  e->registry().set_udp_identity(ip, first);
  e->mark_downloaded(ip, s, "/out/first.xrk");
  EXPECT_EQ(e->history_snapshot()["downloaded"][ip]["a_0001.xrz"]["serial"], "4711");

  DiscoveryRecord second;
  second.serial = "4712";
  // Replaces the identity at this address. 4712 now contradicts the recorded 4711, and that alone
  // rejects the record, although name, size, date and hour all agree.
  e->registry().set_udp_identity(ip, second);
  EXPECT_FALSE(e->was_downloaded(ip, s));
  EXPECT_EQ(e->downloaded_path(ip, s), std::nullopt);
}

TEST_F(HistoryTest, AnEarlierVersionsRecordMatchesOnlySessionsThatExistedWhenItWasWritten) {
  test::spit(history_path(), R"({"downloaded": {"10.0.0.5": {"a_0001.xrz": {
      "path": "/out/old.xrk", "timestamp": "2024-06-01T18:00:00.000000", "note": "kept"}}},
      "future": 1})");
  auto e = engine();
  // Dated 10:15 on the day the record was written at 18:00, so it can be the session that was
  // downloaded. The next one is dated a week later, far outside the 12-hour margin, so the record
  // cannot be about it.
  const SessionInfo old_one = listed("a_0001.xrz", 1000, "01/06/2024", "10:15:00");
  const SessionInfo new_one = listed("a_0001.xrz", 2000, "08/06/2024", "10:15:00");
  EXPECT_TRUE(e->was_downloaded("10.0.0.5", old_one));
  EXPECT_EQ(e->downloaded_path("10.0.0.5", old_one), "/out/old.xrk");
  EXPECT_FALSE(e->was_downloaded("10.0.0.5", new_one));

  e->mark_downloaded("10.0.0.5", new_one, "/out/new.xrk");
  const J on_disk = J::parse(test::slurp(history_path()));
  // Unfamiliar keys have to survive when the file is rewritten, here at the top level and, with
  // "note" below, inside a record.
  EXPECT_EQ(on_disk["future"], 1);
  const J& newest = on_disk["downloaded"]["10.0.0.5"]["a_0001.xrz"];
  EXPECT_EQ(newest["path"], "/out/new.xrk");
  ASSERT_EQ(newest["earlier"].size(), 1u);
  // Compared whole, because the old record must gain nothing on its way into the list. With a size
  // or date taken from the new session it would no longer be judged by its timestamp, and old_one
  // would stop matching.
  EXPECT_EQ(newest["earlier"][0],
            J::parse(R"({"path": "/out/old.xrk", "timestamp": "2024-06-01T18:00:00.000000",
                         "note": "kept"})"));
  EXPECT_TRUE(e->was_downloaded("10.0.0.5", old_one));
}

TEST_F(HistoryTest, ADownloadedAgainSessionKeepsWhatLaterLayoutsAddedToItsRecord) {
  const SessionInfo s = listed("a_0001.xrz", 1000, "01/06/2024", "10:15:00");
  test::spit(history_path(), R"({"downloaded": {"10.0.0.5": {"a_0001.xrz": {
      "path": "/out/a.xrk", "timestamp": "2024-06-01T18:00:00.000000", "size": 1000,
      "date": "1/6/2024", "hour": "10:15", "day_sheet": {"row": 3}}}}})");
  auto e = engine();
  // Size, date and hour agree with the record, so it is updated where it stands: the path is
  // replaced, and a key the mark does not set, such as day_sheet, is left alone.
  e->mark_downloaded("10.0.0.5", s, "/out/a (2).xrk");
  const J record = e->history_snapshot()["downloaded"]["10.0.0.5"]["a_0001.xrz"];
  EXPECT_EQ(record["path"], "/out/a (2).xrk");
  EXPECT_EQ(record["day_sheet"]["row"], 3);
  EXPECT_FALSE(record.contains("earlier")) << "one session, one record";
}

TEST_F(HistoryTest, ANewSessionNeverTakesAnotherSessionsFileOfTheSameName) {
  auto e = engine();
  MychronDevice device("10.0.0.5");
  device.driver_name = "Ann";
  // No best lap, no date: both sessions map to one file name.
  SessionInfo before = named_session("a_0001.xrz");
  before.size = 1000;
  // Differs in size only, and the size is no part of a file name, so both sessions lead to the
  // same first choice.
  SessionInfo after = before;
  after.size = 2000;
  const fs::path p1 = e->build_dest_path(device, before);
  const fs::path xrk = fs::path(p1).replace_extension(".xrk");
  // The file and the record are both needed: the file makes the name taken, and the record tells
  // whose it is.
  test::spit(xrk, "first session");
  e->mark_downloaded(device.ip, before, xrk);
  EXPECT_EQ(e->build_dest_path(device, before), p1);
  const fs::path p2 = e->build_dest_path(device, after);
  EXPECT_NE(p2, p1);
  EXPECT_EQ(p2.filename(), "Ann_NoTime_0001 (2).xrz");
  // downloaded_path gives nullopt for the second session, because the record under this name has a
  // different size. The claim therefore treats the existing file as another session's and moves
  // from p1 to the (2) name.
  const DestClaim claim(p1, e->downloaded_path(device.ip, after));
  EXPECT_EQ(claim.path(), p2) << "the download's own claim takes the free name as well";
}


// The day sheet is rebuilt from the history alone after a restart: each record keeps what the
// dash said of the session and what the session bar filed it under.
TEST_F(HistoryTest, ARecordKeepsWhatTheDaySheetShowsAndOlderRecordsReadWithoutIt) {
  SessionInfo dash_session = listed("a_0001.xrz", 1000, "28/06/2024", "14:39:00");
  dash_session.driver = "Luca";
  dash_session.vehicle = "K7";
  dash_session.track = "Lonato";
  dash_session.num_laps = 12;
  dash_session.best_time = "58123";
  SessionInfo no_names = listed("a_0002.xrz", 1000, "28/06/2024", "15:26:00");
  no_names.best_time = "0";  // an out-lap: no best lap
  {
    auto e = engine();
    // A record takes the settings as they stand at the moment of the mark, so these come first.
    // The track is set only between the two marks: the first record keeps the session's Lonato and
    // the second gets Franciacorta.
    e->config_set("championship", "Demo Cup");
    e->config_set("round", "3");
    e->config_set("session_name", "Heat 1");
    e->mark_downloaded("10.0.0.5", dash_session, "/out/Luca.xrk");
    // The second session has no driver or vehicle of its own; the device handed over with the mark
    // fills both in.
    MychronDevice device("10.0.0.5");
    device.driver_name = "Marco";
    device.metadata["veicolo"] = "K9";
    e->config_set("track", "Franciacorta");  // the bar's track wins over the dash's
    e->mark_downloaded("10.0.0.5", no_names, "/out/Marco.xrk", &device);
  }
  auto e = engine();
  const J by_ip = e->history_snapshot()["downloaded"]["10.0.0.5"];
  // Read back from the new engine's history alone. The best time went in as the text "58123" and
  // comes out as a number of milliseconds.
  const FiledSession first = FiledSession::of_record(by_ip["a_0001.xrz"]);
  EXPECT_EQ(first.driver, "Luca");
  EXPECT_EQ(first.vehicle, "K7");
  EXPECT_EQ(first.track, "Lonato");
  EXPECT_EQ(first.kind, "mychron");
  EXPECT_EQ(first.laps, 12);
  EXPECT_EQ(first.best_ms, 58123);
  EXPECT_EQ(first.championship, "Demo Cup");
  EXPECT_EQ(first.round, "3");
  EXPECT_EQ(first.session_label, "Heat 1");
  const FiledSession second = FiledSession::of_record(by_ip["a_0002.xrz"]);
  EXPECT_EQ(second.driver, "Marco") << "the device names a driver the session does not";
  EXPECT_EQ(second.vehicle, "K9");
  EXPECT_EQ(second.track, "Franciacorta");
  // A best time of "0" leaves the key out of the record altogether; a stored zero would read as
  // the fastest lap of the day.
  EXPECT_EQ(second.best_ms, std::nullopt);
  EXPECT_FALSE(by_ip["a_0002.xrz"].contains("best_ms"));
  EXPECT_TRUE(e->was_downloaded("10.0.0.5", dash_session)) << "the identity still matches";

  // An earlier version's record, and one with fields of the wrong type: absent, not guessed.
  const FiledSession old = FiledSession::of_record(
      J::parse(R"({"path": "/out/a.xrk", "timestamp": "2024-06-01T18:00:00.000000"})"));
  // An optional is true as soon as it holds a value, so a single field filled in by guesswork
  // makes this check fail.
  EXPECT_FALSE(old.driver || old.vehicle || old.track || old.kind || old.laps || old.best_ms ||
               old.championship || old.round || old.session_label);
  // Each field is judged by itself: 7 is no driver, the text "12" is not converted to a lap count
  // and -5 is no lap time, yet the valid kind beside them is still read.
  const FiledSession odd = FiledSession::of_record(
      J::parse(R"({"driver": 7, "laps": "12", "best_ms": -5, "kind": "unigo"})"));
  EXPECT_EQ(odd.driver, std::nullopt);
  EXPECT_EQ(odd.laps, std::nullopt);
  EXPECT_EQ(odd.best_ms, std::nullopt);
  EXPECT_EQ(odd.kind, "unigo");
}

}  // namespace
}  // namespace zek
