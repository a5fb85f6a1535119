/*
 * Checks that the engine remembers which sessions it has downloaded, in memory and in a JSON file
 * that a later engine can read back. Marks go in through the engine, and its answers are then
 * compared with what lies under the temporary home. Tests about damaged content plant the file
 * before building the engine, so that it is met as an existing history. The remembered entries
 * also decide whether a destination file name may be reused.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/mychron_downloader.h"
#include "engine/store/config_rules.h"
#include "tests/support/temp_home.h"
#include "tests/unit/store/store_fixtures.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

class HistoryTest : public ::testing::Test {
 protected:
  fs::path history_path() const { return home.state_dir() / "download_history.json"; }
  // Each call builds a new engine over the same temporary home, so calling it twice in one test
  // stands for a restart.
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
    // This scope destroys the first engine before the file is read, so the final check on a second
    // engine can be met only from disk.
    auto e = engine();
    EXPECT_FALSE(e->_was_downloaded("10.0.0.5", "a_1.xrz"));
    e->_mark_downloaded("10.0.0.5", "a_1.xrz", "/out/Ann_1.xrk");
    EXPECT_TRUE(e->_was_downloaded("10.0.0.5", "a_1.xrz"));
    EXPECT_FALSE(e->_was_downloaded("10.0.0.6", "a_1.xrz")) << "keyed by address";
    EXPECT_EQ(e->_downloaded_path("10.0.0.5", "a_1.xrz"), "/out/Ann_1.xrk");
  }
  J on_disk = J::parse(test::slurp(history_path()));
  const J& record = on_disk["downloaded"]["10.0.0.5"]["a_1.xrz"];
  EXPECT_EQ(record["path"], "/out/Ann_1.xrk");
  // Local ISO 8601 with microseconds: 2026-03-05T11:13:00.123456
  std::string ts = record["timestamp"];
  // 10 characters of date, the T, 8 of time, the dot and 6 digits make 26, which puts T at index
  // 10 and the dot at 19.
  ASSERT_EQ(ts.size(), 26u) << ts;
  EXPECT_EQ(ts[10], 'T');
  EXPECT_EQ(ts[19], '.');
  auto e = engine();
  EXPECT_TRUE(e->_was_downloaded("10.0.0.5", "a_1.xrz"));
}

TEST_F(HistoryTest, SkipDownloadedOffMeansNothingCountsAsDownloaded) {
  auto e = engine();
  e->_mark_downloaded("10.0.0.5", "a_1.xrz", "/out/x.xrk");
  EXPECT_TRUE(e->_is_downloaded("10.0.0.5", "a_1.xrz"));
  e->config_set("skip_downloaded", false);
  EXPECT_FALSE(e->_is_downloaded("10.0.0.5", "a_1.xrz"));
  EXPECT_TRUE(e->_was_downloaded("10.0.0.5", "a_1.xrz"));
}

TEST_F(HistoryTest, ConcurrentMarksAllEndUpSaved) {
  auto e = engine();
  // Each thread marks its own address, 12 x 20 = 240 entries in all, so a save that lost another
  // thread's entry shows up as a missing key.
  constexpr int kThreads = 12, kEach = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        e->_mark_downloaded("10.0.0." + std::to_string(t), "s_" + std::to_string(i) + ".xrz",
                            "/out/" + std::to_string(t) + "_" + std::to_string(i) + ".xrk");
        e->_was_downloaded("10.0.0.0", "s_0.xrz");  // readers run alongside
      }
    });
  }
  for (auto& th : threads) th.join();
  J on_disk = J::parse(test::slurp(history_path()));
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
class UnreadableHistory : public HistoryTest, public ::testing::WithParamInterface<BadHistory> {};

TEST_P(UnreadableHistory, IsSetAsideInsteadOfBeingOverwritten) {
  test::spit(history_path(), GetParam().content);
  auto e = engine();
  EXPECT_EQ(e->history_snapshot(), empty_history());
  EXPECT_FALSE(e->_config_saves_blocked()) << "the configuration is not affected";
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(history_path().parent_path())) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("download_history.json.unreadable-")) {
      ++backups;
      EXPECT_EQ(test::slurp(entry.path()), GetParam().content);
    }
  }
  EXPECT_EQ(backups, 1);
  EXPECT_NE(console.text().find("WARNING: " + history_path().string() + " unreadable ("),
            std::string::npos);
  // New downloads are recorded in a fresh file; the old one stays aside.
  e->_mark_downloaded("10.0.0.5", "a_1.xrz", "/out/x.xrk");
  EXPECT_TRUE(J::parse(test::slurp(history_path()))["downloaded"].contains("10.0.0.5"));
}

// The first content fails to parse, while the other three are valid JSON of the wrong shape: a
// number, an object lacking the downloaded key, and an array where a map belongs.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableHistory,
    ::testing::Values(BadHistory{"invalid_json", "{\"downloaded\": {"},
                      BadHistory{"not_an_object", "42"},
                      BadHistory{"no_downloaded_map", "{\"other\": 1}"},
                      BadHistory{"downloaded_not_a_map", "{\"downloaded\": [1]}"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(HistoryTest, OddlyShapedEntriesAreToleratedByQueries) {
  // The 7 is no map, so that address has no downloads and a later mark replaces it; the 1 still
  // counts as a downloaded session, but has no path to give.
  test::spit(history_path(), R"({"downloaded": {"10.0.0.5": 7, "10.0.0.6": {"a.xrz": 1}}})");
  auto e = engine();
  EXPECT_FALSE(e->_was_downloaded("10.0.0.5", "a.xrz"));
  EXPECT_TRUE(e->_was_downloaded("10.0.0.6", "a.xrz"));
  EXPECT_EQ(e->_downloaded_path("10.0.0.6", "a.xrz"), std::nullopt);
  e->_mark_downloaded("10.0.0.5", "b.xrz", "/p");
  EXPECT_TRUE(e->_was_downloaded("10.0.0.5", "b.xrz"));
}

TEST_F(HistoryTest, BuildDestPathAvoidsAnotherSessionsFile) {
  auto e = engine();
  MychronDevice device("10.0.0.5");
  device.driver_name = "Ann";
  SessionInfo first;
  first.filename = "a_1.xrz";
  first.track = "Lonato";
  fs::path p1 = e->_build_dest_path(device, first);
  EXPECT_EQ(p1, home.path() / "out" / "Lonato" / "Ann_NoTime_1.xrz");
  // Only the .xrk exists on disk, so the name counts as taken through its converted sibling, and
  // the history entry pointing there shows whose file it is.
  test::spit(fs::path(p1).replace_extension(".xrk"), "converted");
  e->_mark_downloaded("10.0.0.5", "a_1.xrz", fs::path(p1).replace_extension(".xrk"));
  EXPECT_EQ(e->_build_dest_path(device, first), p1) << "the same session replaces its own file";
  // After a format the dash numbers again from 1: a different session, same name.
  MychronDevice other("10.0.0.7");
  other.driver_name = "Ann";
  EXPECT_EQ(e->_build_dest_path(other, first),
            home.path() / "out" / "Lonato" / "Ann_NoTime_1 (2).xrz");
}

}  // namespace
}  // namespace zek
