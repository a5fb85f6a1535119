// The engine's lap-timer paths (listing with best laps, download and filing) against the
// simulated UNIGO ONE on loopback.
#include "engine/store/dest_path.h"
#include "engine/store/names.h"
#include "sim/laptimer.h"
#include "tests/integration/dash/dash_fixture.h"
#include "unigo/unipro_downloader.h"

namespace zek::dashtest {
namespace {

class UnigoEngine : public EngineTest {
 protected:
  void start_unit(sim::SimLapTimerFaults faults = {}, std::string first_driver = "Eve") {
    sim::SimLapTimerConfig cfg;
    cfg.ip = "127.0.251.7";
    cfg.http_port = 0;
    sim::UnigoNameParts first;
    first.date = "240216";
    first.driver = std::move(first_driver);
    cfg.files.push_back(sim::make_lap_timer_session(first, {615000, 600123, 0}));
    sim::UnigoNameParts second;
    second.driver = "Bob";
    cfg.files.push_back(sim::make_lap_timer_session(second, {612345}));
    cfg.faults = faults;
    unit = std::make_unique<sim::SimLapTimer>(cfg);
    ASSERT_TRUE(unit->start());
    unigo::UnigoTimings t;
    t.probe_timeout_s = t.list_timeout_s = t.download_timeout_s = t.quick_best_lap_timeout_s = 1.0;
    engine->set_unigo_driver(
        std::make_shared<unigo::UnigoDriver>(unigo::opener_with_port(unit->http_port()), t));
    dev = MychronDevice(cfg.ip);
    dev.kind = DeviceKind::unigo;
  }
  std::size_t file_fetches() const {
    std::size_t n = 0;
    for (const auto& r : unit->requests())
      if (r.params.count("filename")) ++n;
    return n;
  }

  std::unique_ptr<sim::SimLapTimer> unit;
  MychronDevice dev;
};

TEST_F(UnigoEngine, ListingNamesTheDriverAndReadsEachBestLapOnce) {
  start_unit();
  const auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_TRUE(dev.listing_ok);
  EXPECT_TRUE(dev.connected);
  EXPECT_EQ(dev.last_error, "");
  EXPECT_EQ(dev.driver_name, "Eve");
  EXPECT_EQ(sessions[0].kind, DeviceKind::unigo);
  EXPECT_EQ(sessions[0].best_time, "60012");
  EXPECT_EQ(sessions[0].num_laps, 2);
  EXPECT_EQ(sessions[1].best_time, "61234");
  EXPECT_NE(console.text().find("Reading lap times from 2 UNIGO session(s)\xe2\x80\xa6"), std::string::npos);
  EXPECT_NE(console.text().find("Lap times: 2/2"), std::string::npos);
  EXPECT_EQ(log->names(), (std::vector<std::string>{"listing.active.set", "listing.active.clear"}));

  const std::size_t fetched = file_fetches();
  EXPECT_EQ(engine->get_device_info_and_listing(dev)[0].best_time, "60012");
  EXPECT_EQ(file_fetches(), fetched);  // served from the cache
}

TEST_F(UnigoEngine, ListingFailureIsReported) {
  sim::SimLapTimerFaults f;
  f.non_json_filelist = true;
  start_unit(f);
  dev.connected = true;
  EXPECT_TRUE(engine->get_device_info_and_listing(dev).empty());
  EXPECT_FALSE(dev.connected);
  EXPECT_FALSE(dev.listing_ok);
  EXPECT_EQ(dev.last_error.rfind("UNIGO listing failed: ", 0), 0u) << dev.last_error;
}

TEST_F(UnigoEngine, DownloadIsFiledUnderItsBestLapAndRecorded) {
  start_unit();
  auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 2u);
  SessionInfo s = sessions[0];
  s.best_time.clear();  // as a row the cache has not completed yet
  const fs::path dest = engine->build_dest_path(dev, s);
  bool staged_under_dest_name = false;
  auto result = engine->download_file(dev, s, dest, [&](std::int64_t, std::int64_t total) {
    staged_under_dest_name = staged_under_dest_name || fs::exists(dest.string() + ".part");
    EXPECT_GT(total, 0);
  });
  ASSERT_TRUE(result);
  EXPECT_TRUE(staged_under_dest_name);
  EXPECT_EQ(s.best_time, "60012");
  EXPECT_NE(result->filename().string().find("1m00.012s"), std::string::npos) << *result;
  EXPECT_EQ(read_file(*result), unit->files()[0].content);
  EXPECT_EQ(engine->downloaded_path(dev.ip, s), path_to_utf8(*result));
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  EXPECT_EQ(log->count("download.active.set"), 1u);
  EXPECT_FALSE(engine->is_busy(dev.ip));
}

// A unit lists a file under a program's suffix: it is filed as a lap-timer session (".uni")
// holding the unit's bytes, so "open" on the row never runs it.
TEST_F(UnigoEngine, AFileListedUnderAnotherSuffixIsFiledAsAUniSession) {
  sim::SimLapTimerConfig cfg;
  cfg.ip = "127.0.251.7";
  cfg.http_port = 0;
  for (const char* suffix : {".bat", ".command", ""}) {
    sim::UnigoNameParts parts;
    parts.driver = "Ann";
    sim::SimLapTimerFile file = sim::make_lap_timer_session(parts, {615000});
    file.name = file.name.substr(0, file.name.size() - 4) + suffix;
    cfg.files.push_back(file);
  }
  unit = std::make_unique<sim::SimLapTimer>(cfg);
  ASSERT_TRUE(unit->start());
  engine->set_unigo_driver(std::make_shared<unigo::UnigoDriver>(
      unigo::opener_with_port(unit->http_port()), unigo::UnigoTimings{}));
  dev = MychronDevice(cfg.ip);
  dev.kind = DeviceKind::unigo;
  auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 3u);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    SessionInfo s = sessions[i];
    SCOPED_TRACE(s.filename);
    auto result = engine->download_file(dev, s, engine->build_dest_path(dev, s));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->extension(), ".uni");
    EXPECT_TRUE(is_filed_session_name(*result));
    EXPECT_EQ(read_file(*result), unit->files()[i].content);
  }
  for (const auto& entry : fs::recursive_directory_iterator(engine->output_dir())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().extension(), ".uni") << entry.path();
    }
  }
}

// The output folder changed by the settings dialog mid-transfer: the lap timer's session
// is still completed into the folder it started in, and later ones go to the new folder.
TEST_F(UnigoEngine, DownloadInFlightKeepsItsFolderWhenTheOutputFolderChanges) {
  start_unit();
  auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 2u);
  const fs::path old_root = engine->output_dir();
  const fs::path new_root = old_root / "elsewhere";
  SessionInfo s = sessions[0];
  const fs::path dest = engine->build_dest_path(dev, s);
  bool switched = false;
  auto result = engine->download_file(dev, s, dest, [&](std::int64_t, std::int64_t) {
    if (!switched) switched = engine->set_output_dir(new_root).ok();
  });
  ASSERT_TRUE(switched);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->parent_path(), dest.parent_path());
  EXPECT_EQ(engine->output_dir(), new_root);
  const fs::path next = engine->build_dest_path(dev, sessions[1]);
  EXPECT_EQ(next.parent_path().parent_path(), new_root) << next;  // below its track folder
  EXPECT_NE(dest.parent_path().parent_path(), new_root);
}

// A unit lists a file whose name alone is longer than a file system allows: the session is
// still filed, under a shortened name that keeps its best lap, date and time.
TEST_F(UnigoEngine, FileNameLongerThanTheFileSystemAllowsIsStillFiled) {
  start_unit({}, std::string(300, 'E'));
  auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 2u);
  SessionInfo s = sessions[0];
  ASSERT_GT(s.filename.size(), MAX_NAME_BYTES);
  auto result = engine->download_file(dev, s, engine->build_dest_path(dev, s));
  ASSERT_TRUE(result);
  const std::string name = path_to_utf8(result->filename());
  EXPECT_LE(name.size(), MAX_NAME_BYTES - std::string(".part").size());
  EXPECT_NE(name.find("_1m00.012s_240216"), std::string::npos) << name;
  EXPECT_EQ(read_file(*result), unit->files()[0].content);
  EXPECT_EQ(engine->downloaded_path(dev.ip, s), path_to_utf8(*result));
  EXPECT_NE(console.text().find("File name shortened"), std::string::npos);
}

// Two lap timers set up alike hold sessions with the same name, best lap and date. Downloaded
// at once (both transfers in flight before either is filed), each is filed under a name of
// its own, staged and final.
TEST_F(UnigoEngine, TwoAlikeLapTimersDownloadedAtOnceKeepBothSessions) {
  start_unit();
  sim::SimLapTimerConfig twin_cfg;
  twin_cfg.ip = "127.0.251.8";
  twin_cfg.http_port = unit->http_port();  // the engine's driver talks to one port
  twin_cfg.files = unit->files();
  sim::SimLapTimer twin(twin_cfg);
  ASSERT_TRUE(twin.start());
  MychronDevice twin_dev(twin_cfg.ip);
  twin_dev.kind = DeviceKind::unigo;

  SessionInfo a = engine->get_device_info_and_listing(dev).at(0);
  SessionInfo b = engine->get_device_info_and_listing(twin_dev).at(0);
  const fs::path dest = engine->build_dest_path(dev, a);
  ASSERT_EQ(dest, engine->build_dest_path(twin_dev, b));

  std::mutex m;
  std::condition_variable cv;
  int in_flight = 0;
  auto download = [&](const MychronDevice& d, SessionInfo& s) {
    bool met = false;
    return engine->download_file(d, s, dest, [&](std::int64_t, std::int64_t) {
      if (std::exchange(met, true)) return;
      std::unique_lock lock(m);
      if (++in_flight == 2) cv.notify_all();
      cv.wait_for(lock, 5s, [&] { return in_flight == 2; });
    });
  };
  Result<fs::path> got_a = Failure{}, got_b = Failure{};
  std::thread other([&] { got_b = download(twin_dev, b); });
  got_a = download(dev, a);
  other.join();

  ASSERT_TRUE(got_a);
  ASSERT_TRUE(got_b);
  EXPECT_NE(*got_a, *got_b);
  EXPECT_EQ(read_file(*got_a), unit->files()[0].content);
  EXPECT_EQ(read_file(*got_b), unit->files()[0].content);
  EXPECT_EQ(engine->downloaded_path(dev.ip, a), path_to_utf8(*got_a));
  EXPECT_EQ(engine->downloaded_path(twin_dev.ip, b), path_to_utf8(*got_b));
  for (const auto& entry : fs::directory_iterator(got_a->parent_path()))
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

// The final name is only known after the transfer (the best lap comes with the file): a name
// another download is writing at that moment is not taken.
TEST_F(UnigoEngine, FinalNameAvoidsANameAnotherDownloadIsWriting) {
  start_unit();
  const SessionInfo listed = engine->get_device_info_and_listing(dev).at(0);
  const fs::path final_name = engine->build_dest_path(dev, listed);
  SessionInfo s = listed;
  s.best_time.clear();  // staged under "NoTime", filed under the best lap
  const fs::path dest = engine->build_dest_path(dev, s);
  ASSERT_NE(dest, final_name);
  Result<fs::path> got = Failure{};
  {
    const DestClaim writing(final_name, std::nullopt);
    got = engine->download_file(dev, s, dest);
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(path_to_utf8(got->filename()),
            path_to_utf8(final_name.stem()) + " (2)" + path_to_utf8(final_name.extension()));
}

TEST_F(UnigoEngine, FailedDownloadLeavesNoStagingFile) {
  sim::SimLapTimerFaults f;
  f.stall_after_bytes = 10;
  start_unit(f);
  SessionInfo s;
  s.filename = unit->files()[0].name;
  s.kind = DeviceKind::unigo;
  s.size = static_cast<std::int64_t>(unit->files()[0].content.size());
  const fs::path dest = engine->build_dest_path(dev, s);
  EXPECT_FALSE(engine->download_file(dev, s, dest));
  EXPECT_FALSE(fs::exists(dest.string() + ".part"));
  EXPECT_FALSE(engine->downloaded_path(dev.ip, s));
  EXPECT_FALSE(engine->is_busy(dev.ip));
}

// A unit that lists a small file and streams on without end: the body is cut shortly past the
// listed size and the download fails, keeping nothing, whether or not the unit announced the
// length.
TEST_F(UnigoEngine, ABodyRunningPastItsListedSizeFailsAndKeepsNothing) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "Content-Length" : "chunked");
    sim::SimLapTimerFaults f;
    f.body_overrun_bytes = 64ull << 20;
    f.no_content_length = !announced;
    start_unit(f);
    auto sessions = engine->get_device_info_and_listing(dev);
    ASSERT_EQ(sessions.size(), 2u);
    SessionInfo s = sessions[0];
    ASSERT_EQ(s.size, static_cast<std::int64_t>(unit->files()[0].content.size()));
    const fs::path dest = engine->build_dest_path(dev, s);
    std::int64_t most = 0;
    EXPECT_FALSE(engine->download_file(dev, s, dest, [&](std::int64_t got, std::int64_t) {
      most = std::max(most, got);
    }));
    EXPECT_LE(most, s.size + 64 * 1024);
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
    EXPECT_FALSE(engine->downloaded_path(dev.ip, s));
    for (const auto& e : fs::recursive_directory_iterator(engine->output_dir()))
      EXPECT_FALSE(e.is_regular_file()) << e.path();
    unit.reset();
  }
}

// Something planted under the staging name (a link to another file) is replaced, never
// written through.
TEST_F(UnigoEngine, TheStagingFileIsCreatedAfreshNotOpenedThroughALink) {
  start_unit();
  auto sessions = engine->get_device_info_and_listing(dev);
  ASSERT_EQ(sessions.size(), 2u);
  SessionInfo s = sessions[0];
  const fs::path dest = engine->build_dest_path(dev, s);
  fs::create_directories(dest.parent_path());
  test::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  std::error_code ec;
  fs::create_symlink(victim, dest.string() + ".part", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  auto result = engine->download_file(dev, s, dest);
  ASSERT_TRUE(result);
  EXPECT_EQ(read_file(*result), unit->files()[0].content);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "keep me");
}

}  // namespace
}  // namespace zek::dashtest
