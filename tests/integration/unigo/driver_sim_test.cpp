// The lap-timer driver over real HTTP against the simulated UNIGO ONE on loopback: probe,
// listing, best laps from the head of a file, downloads, and the faults a unit can show.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "sim/laptimer.h"
#include "tests/support/temp_home.h"
#include "unigo/unipro_downloader.h"

namespace zek::unigo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Binary mode keeps the bytes exact for comparison with the simulator's content. A file that
// cannot be opened gives empty bytes, not an error. The extra parentheses stop the line from being
// parsed as a function declaration.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds one file for the simulated unit, with its name made from date and driver. `filler_before`
// pushes the lap summary away from the start of the file, while `filler_after` only makes the file
// longer. Lap values are ten times finer than the best laps read back: 456785 comes out as 45678,
// with the last digit dropped.
sim::SimLapTimerFile session(const std::string& date, const std::string& driver,
                             std::vector<std::uint32_t> laps, std::size_t filler_before = 0,
                             std::size_t filler_after = 0) {
  sim::UnigoNameParts parts;
  parts.date = date;
  parts.driver = driver;
  return {sim::make_unigo_filename(parts), sim::make_uni_file(laps, filler_before, filler_after),
          std::nullopt};
}

// Time limits short enough for a test, long enough for a loaded machine's loopback.
UnigoTimings test_timings() {
  // A test that exercises one limit lowers just that field and leaves the others at two seconds.
  UnigoTimings t;
  t.probe_timeout_s = 2.0;
  t.list_timeout_s = 2.0;
  t.download_timeout_s = 2.0;
  t.quick_best_lap_timeout_s = 2.0;
  return t;
}

class DriverAgainstSim : public ::testing::Test {
 protected:
  // Must run before anything uses `unit` or `driver`. Port 0 lets the system pick a free port, so
  // the driver's opener can be built only after the unit has started and knows its port.
  void start(const std::string& ip, std::vector<sim::SimLapTimerFile> files,
             sim::SimLapTimerFaults faults = {}) {
    sim::SimLapTimerConfig cfg;
    cfg.ip = ip;
    cfg.http_port = 0;
    cfg.files = std::move(files);
    cfg.faults = faults;
    unit = std::make_unique<sim::SimLapTimer>(cfg);
    ASSERT_TRUE(unit->start());
    driver = std::make_unique<UnigoDriver>(opener_with_port(unit->http_port()), test_timings());
  }
  // A second driver for the same running unit with other time limits; call it after `start`.
  UnigoDriver driver_with(UnigoTimings t) const {
    return UnigoDriver(opener_with_port(unit->http_port()), t);
  }

  test::TempDir dir;
  std::unique_ptr<sim::SimLapTimer> unit;
  std::unique_ptr<UnigoDriver> driver;
};

TEST_F(DriverAgainstSim, ProbeSendsOneMinimalRequestAndRecognisesTheUnit) {
  start("127.0.1.71", {});
  EXPECT_TRUE(driver->probe(unit->ip()));
  auto log = unit->requests();
  // Exactly one request: recognising a unit must not take a second round trip.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/info?laptimer");
  auto header = [&](const char* name) {
    auto it = log[0].headers.find(name);
    return it == log[0].headers.end() ? std::string("<none>") : it->second;
  };
  EXPECT_EQ(header("User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(header("Accept"), "<none>");
  EXPECT_EQ(header("Connection"), "close");

  struct Case {
    const char* label;
    sim::SimLapTimerFaults faults;
  };
  sim::SimLapTimerFaults html, error, gone;
  html.non_json_info = true;
  error.status_code = 500;
  gone.unreachable = true;
  for (const auto& c : {Case{"html", html}, Case{"500", error}, Case{"refused", gone}}) {
    // Faults are switched on the running unit, so the same driver and address meet each failure in
    // turn.
    unit->set_faults(c.faults);
    auto t0 = Clock::now();
    EXPECT_FALSE(driver->probe(unit->ip())) << c.label;
    // 1500 ms is below the 2 s probe limit, so a refusal that came only from waiting out the limit
    // would fail here.
    EXPECT_LT(Clock::now() - t0, milliseconds(1500)) << c.label << " answers at once";
  }
}

TEST_F(DriverAgainstSim, ProbeRejectsOtherModels) {
  sim::SimLapTimerConfig cfg;
  cfg.ip = "127.0.1.72";
  cfg.http_port = 0;
  // A real answer in the right format, differing only in the model name, so the name alone must
  // cause the rejection.
  cfg.model_name = "unigo-pro";
  sim::SimLapTimer other(cfg);
  ASSERT_TRUE(other.start());
  EXPECT_FALSE(unigo_probe(other.ip(), 2.0, opener_with_port(other.http_port())));
}

TEST_F(DriverAgainstSim, ListsRowsAndReadsBestLapsFromTheHeadOnly) {
  start("127.0.1.73",
        {session("240215", "Ann", {456785, 0, 1500000}),
         session("240216", "Bob", {612345, 598765}, 0, 3 << 20),  // a 3 MiB file
         session("240217", "Cid", {512345}, 70000)});            // summary past 64 KiB
  auto rows = driver->list_session_rows(unit->ip());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["name"], "240215_1030_North Loop_Ann.uni");
  EXPECT_EQ(rows[0]["pilota"], "Ann");
  // The row's date is spelled out from the six digits in the file name: 240215 becomes 2024-02-15.
  EXPECT_EQ(rows[0]["date"], "2024-02-15");
  // Row values are text, so the size is compared as a string.
  EXPECT_EQ(rows[1]["size"], std::to_string(unit->files()[1].content.size()));
  EXPECT_EQ(rows[2]["device_type"], "unigo");

  // Laps are 456785, 0 and 1500000. The zero is not taken as the fastest, so lap 1 wins with
  // 45678.
  EXPECT_EQ(driver->quick_best_lap(unit->ip(), rows[0]["name"]), (UniBestLap{45678, 1}));
  auto t0 = Clock::now();
  // 598765 beats 612345, giving 59876 on lap 2: laps count from 1. The 3 MiB after the summary
  // must not hold up the answer.
  EXPECT_EQ(driver->quick_best_lap(unit->ip(), rows[1]["name"]), (UniBestLap{59876, 2}));
  EXPECT_LT(Clock::now() - t0, milliseconds(1500));
  // The unit cannot serve ranges: a summary beyond the head is simply not seen...
  EXPECT_EQ(driver->quick_best_lap(unit->ip(), rows[2]["name"]), UniBestLap{});
  // ...while the whole file has it.
  auto dest = dir.path() / "cid.part";
  // The same file whose quick read found nothing is fetched in full; its only lap, 512345, then
  // gives 51234 on lap 1.
  ASSERT_TRUE(driver->download(unit->ip(), rows[2]["name"], dest));
  EXPECT_EQ(driver->best_lap_for_file(read_file(dest)), (UniBestLap{51234, 1}));
}

TEST_F(DriverAgainstSim, DownloadWritesTheWholeFileWithProgress) {
  start("127.0.1.74", {session("240215", "Ann", {456785}, 0, 300000)});
  // A copy of the file, so name and content stay at hand as the expected values while the unit's
  // faults change.
  const auto file = unit->files()[0];
  const auto total = static_cast<std::int64_t>(file.content.size());

  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  // Neither folder exists yet, so the download has to create the whole path to its target.
  auto dest = dir.path() / "deep" / "folder" / "ann.part";
  ASSERT_TRUE(driver->download(unit->ip(), file.name, dest,
                               [&](std::int64_t got, std::int64_t all) { progress.emplace_back(got, all); }));
  EXPECT_EQ(read_file(dest), file.content);
  ASSERT_FALSE(progress.empty());
  // The last report must equal the full size, and the loop below checks that the total was right
  // in each earlier report too.
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  for (const auto& [got, all] : progress) EXPECT_EQ(all, total);

  // Without Content-Length the total is unknown (0) but the file is still complete.
  sim::SimLapTimerFaults chunked;
  chunked.no_content_length = true;
  unit->set_faults(chunked);
  // Cleared so that the last entry below comes from the second download, which also replaces the
  // file already at `dest`.
  progress.clear();
  ASSERT_TRUE(driver->download(unit->ip(), file.name, dest,
                               [&](std::int64_t got, std::int64_t all) { progress.emplace_back(got, all); }));
  EXPECT_EQ(read_file(dest), file.content);
  EXPECT_EQ(progress.back(), std::make_pair(total, std::int64_t{0}));

  // Faults are reset first, so the missing file is the only reason left for the download to fail.
  unit->set_faults({});
  EXPECT_FALSE(driver->download(unit->ip(), "240101_0000_Nowhere_Nobody.uni", dir.path() / "x"))
      << "a file the unit does not have (404)";
}

TEST_F(DriverAgainstSim, StalledBodiesFailWithinTheTimeLimit) {
  sim::SimLapTimerFaults stall;
  // The unit sends 1000 bytes of a body of more than 100000 and then goes quiet, so the download
  // has started when the wait begins.
  stall.stall_after_bytes = 1000;
  start("127.0.1.75", {session("240215", "Ann", {456785}, 0, 100000)}, stall);
  auto t = test_timings();
  t.download_timeout_s = 0.3;
  auto d = driver_with(t);
  auto t0 = Clock::now();
  EXPECT_FALSE(d.download(unit->ip(), unit->files()[0].name, dir.path() / "a.part"));
  auto took = Clock::now() - t0;
  // The lower bound shows that the driver really waited for its 0.3 s limit; 250 ms leaves some
  // slack for timers. The upper bound shows that it did not wait much longer.
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, milliseconds(2000));
}

TEST_F(DriverAgainstSim, ATricklingBodyIsNotCutOffByTheTimeLimit) {
  // 12 KB at 24 KB/s takes ~0.5 s, longer than the 0.25 s limit, but data keeps coming.
  sim::SimLapTimerFaults slow;
  slow.body_bytes_per_second = 24000;
  start("127.0.1.76", {session("240215", "Ann", {456785}, 0, 12000)}, slow);
  auto t = test_timings();
  // For downloads the limit covers the silence between pieces of data, not the whole transfer.
  // Counting total time would cut off large files on a slow link.
  t.download_timeout_s = 0.25;
  auto dest = dir.path() / "slow.part";
  EXPECT_TRUE(driver_with(t).download(unit->ip(), unit->files()[0].name, dest));
  EXPECT_EQ(read_file(dest), unit->files()[0].content);
}

TEST_F(DriverAgainstSim, BadFileListsRaiseWithTheirReason) {
  sim::SimLapTimerFaults html;
  html.non_json_filelist = true;
  start("127.0.1.77", {session("240215", "Ann", {456785})}, html);
  try {
    driver->list_session_rows(unit->ip());
    // `ADD_FAILURE` records the failure without throwing, so the catch below cannot swallow it.
    ADD_FAILURE() << "a page that is not JSON must fail the listing";
  } catch (const UnigoError& e) {
    EXPECT_STREQ(e.what(), "file list is not JSON");
  }

  sim::SimLapTimerFaults stalled;
  stalled.stall_filelist = true;
  unit->set_faults(stalled);
  auto t = test_timings();
  // Only the list limit is lowered, which makes it the one that ends the stalled reply.
  t.list_timeout_s = 0.3;
  auto t0 = Clock::now();
  try {
    driver_with(t).list_session_rows(unit->ip());
    ADD_FAILURE() << "a stalled list must fail the listing";
  } catch (const UnigoError& e) {
    EXPECT_STREQ(e.what(), "timed out");
  }
  EXPECT_LT(Clock::now() - t0, milliseconds(2000));

  sim::SimLapTimerFaults gone;
  gone.unreachable = true;
  unit->set_faults(gone);
  try {
    driver->list_session_rows(unit->ip());
    ADD_FAILURE() << "a refused connection must fail the listing";
  } catch (const UnigoError& e) {
    // Only the word "refused" is required here, not an exact message as in the two cases above.
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
}

// Wraps `inner` in `depth` lists: `nested(2)` gives "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Any host answering on port 80 during a scan is probed: no reply may crash the program, and
// only text is ever taken from it.
TEST_F(DriverAgainstSim, DeepOrStructuredRepliesAreRefusedWithoutCrashing) {
  start("127.0.1.79", {session("240215", "Ann", {456785})});
  constexpr std::size_t kDeep = 100000;  // ~200 KB of "[[[["

  sim::SimLapTimerFaults hostile;
  // The right model name sits at the bottom of the nesting, so a parser that followed it all the
  // way down would find a match.
  hostile.info_reply = R"({"model_name": )" + nested(kDeep, R"("unigo-one")") + "}";
  unit->set_faults(hostile);
  EXPECT_FALSE(driver->probe(unit->ip()));

  // One level is far below the nesting limit, so this reply is refused for its type, not its
  // depth.
  hostile.info_reply = R"({"model_name": ["unigo-one"]})";
  unit->set_faults(hostile);
  EXPECT_FALSE(driver->probe(unit->ip())) << "a list is no model name";

  // The deep value appears as the file list, as a name inside a row, and under a key the listing
  // has no use for. The last shows that depth is checked over the whole reply, not just the parts
  // that are read.
  for (const std::string& list :
       {R"({"files": )" + nested(kDeep) + "}",
        R"({"files": [{"name": )" + nested(kDeep, R"("a.uni")") + R"(, "size": 1}]})",
        R"({"files": [], "x": )" + nested(kDeep) + "}"}) {
    hostile.filelist_reply = list;
    unit->set_faults(hostile);
    try {
      driver->list_session_rows(unit->ip());
      ADD_FAILURE() << "a list nested this deep must be refused";
    } catch (const UnigoError& e) {
      EXPECT_STREQ(e.what(), "file list refused: JSON nested deeper than 64 levels");
    }
  }

  // Shallow structures where text belongs: absent, never rendered into the row.
  hostile.filelist_reply =
      R"({"files": [{"name": ["240215_1030_North Loop_Ann.uni"], "size": {"n": 5}},
                    {"name": "240216_1030_North Loop_Bob.uni", "size": [7]}]})";
  unit->set_faults(hostile);
  auto rows = driver->list_session_rows(unit->ip());
  // Both rows stay in the list. A name that is not text becomes empty, and a size given as an
  // object or a list becomes "0".
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "");
  EXPECT_EQ(rows[0]["size"], "0");
  EXPECT_EQ(rows[1]["name"], "240216_1030_North Loop_Bob.uni");
  EXPECT_EQ(rows[1]["size"], "0");
}

// A peer that sends a byte now and then never lets the idle limit run out: the identity and
// the file list must still be over within their time limit.
TEST_F(DriverAgainstSim, SlowRepliesEndWithinTheirTimeLimit) {
  sim::SimLapTimerFaults slow;
  // At one byte per 100 ms about five bytes arrive within the 0.5 s limit. Each gap is shorter
  // than the limit, so only a limit on the whole exchange can end these calls.
  slow.info_byte_interval_ms = slow.filelist_byte_interval_ms = 100;
  start("127.0.1.80", {session("240215", "Ann", {456785})}, slow);
  auto t = test_timings();
  t.probe_timeout_s = t.list_timeout_s = 0.5;
  auto d = driver_with(t);
  EXPECT_FALSE(d.probe(unit->ip()));
  try {
    d.list_session_rows(unit->ip());
    ADD_FAILURE() << "a list trickling past its time limit must fail";
  } catch (const UnigoError& e) {
    EXPECT_STREQ(e.what(), "timed out");
  }
  unit->set_faults({});
  // The same driver works again once the unit does: a call that timed out leaves nothing behind
  // that spoils the next.
  EXPECT_TRUE(d.probe(unit->ip()));
  EXPECT_EQ(d.list_session_rows(unit->ip()).size(), 1u);
}

TEST_F(DriverAgainstSim, HostileListedNamesStayInTheQueryAndNeverPickThePath) {
  // Combines a path that climbs out of its folder, a second `filename` parameter, and the
  // characters that start a query and a fragment.
  const std::string hostile = "../../escape&filename=x.uni?#";
  start("127.0.1.78", {{hostile, Bytes{'U', 'U', 'n', 'i', 0, 0, 0, 0}, std::nullopt}});
  auto rows = driver->list_session_rows(unit->ip());
  ASSERT_EQ(rows.size(), 1u);
  // Listing passes the name on unchanged; it is escaped when the download request is built.
  EXPECT_EQ(rows[0]["name"], hostile);

  auto inner = dir.path() / "out";
  auto dest = inner / "session.part";
  ASSERT_TRUE(driver->download(unit->ip(), rows[0]["name"], dest));
  auto log = unit->requests();
  // In the query "&" becomes %26, "=" %3D, "?" %3F and "#" %23, while dots and slashes stay as
  // they are. The unit therefore sees a single `filename` that decodes to the listed name.
  EXPECT_EQ(log.back().target, "/file?filename=../../escape%26filename%3Dx.uni%3F%23");
  EXPECT_EQ(log.back().params.count("filename"), 1u);
  EXPECT_EQ(log.back().params.find("filename")->second, hostile);
  // Exactly one file appeared, where the caller said.
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) written.push_back(e.path());
  EXPECT_EQ(written, std::vector<fs::path>{dest});
}

}  // namespace
}  // namespace zek::unigo
