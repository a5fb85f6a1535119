// The collector's scan and download rules against a scripted network.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "collect/collector.h"
#include "engine/mychron_downloader.h"
#include "tests/support/temp_home.h"
#include "tests/unit/collect/fake_network.h"
#include "tests/support/named_session.h"

namespace zek {
namespace {

using test::FakeNetwork;
using test::RecordingEvents;

// Only the name and size vary between tests. The size feeds the megabyte total in the scan's
// closing line; the other fields are fixed filler.
SessionInfo listed_session(const std::string& name, std::int64_t size = 1000) {
  SessionInfo s;
  s.filename = name;
  s.size = size;
  s.date = "01/03/2025";
  s.hour = "10:00:00";
  s.best_time = "61234";
  s.num_laps = 5;
  s.driver = "Luca";
  s.track = "Lonato";
  return s;
}

MychronDevice dash(const std::string& ip) {
  MychronDevice d(ip);
  d.connected = true;
  return d;
}

// Runs a real engine and collector against the fake network and records the events. The collector
// is declared last because it uses the engine and the network, so it must be destroyed before
// them.
class CollectorTest : public ::testing::Test {
 protected:
  test::TempHome home;
  test::TempDir out;
  std::unique_ptr<MychronDownloader> engine;
  FakeNetwork net;
  std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
  std::unique_ptr<Collector> collector;

  void SetUp() override {
    MychronDownloaderOptions options;
    options.output_dir = out.path();
    // The default timings are scaled to a hundredth so that the tests do not sit through real
    // waits.
    engine = std::make_unique<MychronDownloader>(options, Timings{}.scaled(0.01));
    net.diag_dir = out.path();
    // The collector works on this same net object, so a test can change its script after SetUp and
    // between runs.
    collector = std::make_unique<Collector>(*engine, net, events);
  }
  // Ends the collector while the engine, network and events still exist. Locals of the test body
  // are already gone by now, so a test whose network hook captures locals must wait for the
  // collector to finish before it returns.
  void TearDown() override { collector.reset(); }

  void set_setup(const char* json) { engine->config_set("setup_devices", Json::parse(json)); }

  // The collector scans in the background. Waiting for idle here lets the tests check the results
  // straight after the call.
  void scan() {
    collector->scan();
    collector->wait_idle();
  }
  // Keys have the form address, underscore, file name, and come in the model's own order, which
  // some tests check.
  std::vector<std::string> model_keys() {
    std::vector<std::string> keys;
    for (const auto& [k, e] : collector->model().snapshot()) keys.push_back(k);
    return keys;
  }
};

TEST_F(CollectorTest, SetupScanPingsListsAndCountsNewSessions) {
  set_setup(R"([{"ip":"10.0.0.5","driver_name":"Luca","device_name":"MC-5"},
                {"ip":"10.0.0.6","driver_name":"Marco","device_name":""}])");
  net.answering = {"10.0.0.5", "10.0.0.6"};
  // Two files of 1048576 bytes and one of 524288 make 2621440 bytes, the 2.5 MB expected below.
  net.listings["10.0.0.5"] = {listed_session("a_1.xrz", 1048576),
                              listed_session("a_2.xrz", 1048576)};
  net.listings["10.0.0.6"] = {listed_session("b_1.xrz", 524288)};
  // The history alone makes a_1.xrz count as downloaded; the test puts no file at that path. That
  // leaves 2 of the 3 sessions new.
  engine->mark_downloaded("10.0.0.5", test::named_session("a_1.xrz"), out.path() / "a_1.xrk");
  scan();

  EXPECT_TRUE(events->has_log("Quick ping: 2 setup device(s)..."));
  EXPECT_TRUE(events->has_log(
      "Found 3 sessions (2.5 MB) across 2 device(s)  \u2022  2 new to download"));
  EXPECT_TRUE(events->has_log("  [Luca] 2 session(s) listed | 1 already downloaded"));
  EXPECT_EQ(events->last_status(), "Ready \u2014 3 sessions, 2 new");
  // Both Setup addresses answered the ping, so there was no missing dash to look for.
  EXPECT_EQ(net.count("rescue"), 0);
  EXPECT_EQ(model_keys().size(), 3u);
  EXPECT_FALSE(collector->is_running());
  // Each dash reported fetching, then ok; the background sweep ran restricted.
  EXPECT_EQ(net.count("scan restricted bg"), 1);
  // The recorder is filled from the collector's threads, so its lists are read under its mutex.
  std::lock_guard lock(events->mutex);
  EXPECT_NE(std::find(events->chips.begin(), events->chips.end(),
                      std::pair<std::string, std::string>{"10.0.0.6", "ok"}),
            events->chips.end());
}

TEST_F(CollectorTest, RescueFollowsAMovedSetupDashToItsNewAddress) {
  set_setup(R"([{"ip":"10.0.0.5","driver_name":"Luca","device_name":"MC-5"},
                {"ip":"10.0.0.6","driver_name":"Marco","device_name":"Kart 6"}])");
  net.answering = {"10.0.0.5"};
  net.rescue = [&] {
    // Identity reconciliation moved the record while the sweep ran.
    auto setup = engine->config_get("setup_devices");
    setup[1]["ip"] = "10.0.0.16";
    engine->config_set("setup_devices", setup);
    DiscoveryRecord r;
    r.ip = "10.0.0.16";
    DiscoveryRecord stranger;
    stranger.ip = "10.0.0.77";
    // The stranger comes first, so simply taking the first answer would pick the wrong dash.
    return std::vector<DiscoveryRecord>{stranger, r};
  };
  net.listings["10.0.0.16"] = {listed_session("m_1.xrz")};
  scan();
  EXPECT_TRUE(events->has_log("\U0001F50E 1 setup dash(es) not responding \u2014 running UDP "
                              "rescue sweep in case their IP changed\u2026"));
  EXPECT_TRUE(events->has_log("   \u2713 Kart 6 moved 10.0.0.6 \u2192 10.0.0.16 (same dash, new "
                              "IP \u2014 setup updated)"));
  EXPECT_EQ(model_keys(), std::vector<std::string>{"10.0.0.16_m_1.xrz"});
  EXPECT_EQ(net.count("list 10.0.0.77"), 0);  // not a Setup dash
}

TEST_F(CollectorTest, SilentSetupDashesGetOneWholeNetworkSweepThatIsUsedForThisScan) {
  set_setup(R"([{"ip":"10.0.0.5","driver_name":"Luca"}])");
  // An empty restriction stands for the whole network. The restricted sweep finds nothing, and
  // only the unrestricted one finds 10.0.0.50. No address is set as answering and no rescue hook
  // is set, so both earlier steps fail first.
  net.scan = [](const std::vector<std::string>& restrict_to, bool) {
    if (!restrict_to.empty()) return std::vector<MychronDevice>{};
    return std::vector<MychronDevice>{dash("10.0.0.50")};
  };
  net.listings["10.0.0.50"] = {listed_session("x_1.xrz")};
  scan();
  EXPECT_TRUE(events->has_log("   Rescue sweep: no dash answered UDP discovery. Moved dashes "
                              "will be recovered by name when they are next listed."));
  EXPECT_TRUE(events->has_log(
      "None of the 1 address(es) from your Setup devices answered (10.0.0.5) \u2014 sweeping "
      "the whole network to see what is really there\u2026"));
  EXPECT_TRUE(events->has_log(
      "Found 1 dash(es) not in your Setup devices: 10.0.0.50 \u2014 using them for this scan. "
      "Run Router recognition setup (Settings \u2192 Network) to make this permanent."));
  // The address is passed on once as a notice, besides the console line.
  EXPECT_EQ(events->notices, std::vector<std::string>{"10.0.0.50"});
  EXPECT_EQ(model_keys(), std::vector<std::string>{"10.0.0.50_x_1.xrz"});
  // The sweep never rewrites the configuration.
  EXPECT_EQ(engine->config_get("setup_devices").size(), 1u);
}

TEST_F(CollectorTest, ExplicitOwnedListIsNamedAsTheSourceOfTheRestriction) {
  // With no Setup devices, the restriction comes from this setting, and the message must name it
  // so that the user knows which list to correct.
  engine->config_set("owned_ips", Json::array({"10.0.0.7", "10.0.0.8"}));
  net.scan = [](const std::vector<std::string>& restrict_to, bool) {
    // The full sweep finds a dash outside the owned list, so the scan gets past the restriction
    // and does not end in the zero-found report.
    return restrict_to.empty() ? std::vector<MychronDevice>{dash("10.0.0.9")}
                               : std::vector<MychronDevice>{};
  };
  scan();
  EXPECT_TRUE(events->has_log_prefix(
      "None of the 2 address(es) from your Owned IPs setting answered (10.0.0.7, 10.0.0.8)"));
}

TEST_F(CollectorTest, NothingFoundWithoutRestrictionGoesStraightToTheZeroFoundReport) {
  engine->config_set("subnet", "10.0.0.0/24");
  scan();
  // The count matches part of a recorded call, so "scan" covers restricted and whole-network
  // sweeps alike. One in total proves there was no second attempt.
  EXPECT_EQ(net.count("scan"), 1);  // no fall-back sweep
  EXPECT_TRUE(events->has_log("Scanning 10.0.0.0/24..."));
  EXPECT_TRUE(events->has_log("No dash found."));
  EXPECT_TRUE(events->has_log("\u2192 Check the Wi-Fi."));
  EXPECT_TRUE(events->has_log("Diagnostic saved: " +
                              (out.path() / "zek_diag_20260101_000000.json").string() +
                              " \u2014 Feedback attaches it if you need help."));
  EXPECT_EQ(events->last_status(), "No devices found \u2014 see console");
  // The diagnostic carries the settings that shaped the scan. The owned list was not set, so it
  // appears as null and not as an empty list.
  EXPECT_EQ(net.last_extra["config"]["subnet"], "10.0.0.0/24");
  EXPECT_TRUE(net.last_extra["config"]["owned_ips"].is_null());
  EXPECT_TRUE(net.last_extra.contains("app_version"));
  EXPECT_FALSE(collector->is_running());
}

TEST_F(CollectorTest, PortOpenFindingsShowTheHandshakeReplyInHex) {
  // The replies are built with an explicit length because they are raw bytes. In the banner below,
  // "\xff\x00" contains a zero byte that would end a plain C string after FF.
  net.port_open = {{"10.0.0.3", std::string("\x01\xab\x3c", 3)}, {"10.0.0.4", ""},
                   {"10.0.0.5", "x"}};
  net.banners = {{"10.0.0.4", std::string("\xff\x00", 2)}};
  net.scan = [](const std::vector<std::string>&, bool) {
    return std::vector<MychronDevice>{dash("10.0.0.5")};
  };
  scan();
  EXPECT_TRUE(events->has_log("[Diag] 2 IP(s) had port 2000 open but STCP handshake failed "
                              "\u2014 possible different Mychron firmware:"));
  EXPECT_TRUE(events->has_log("  [10.0.0.3]  handshake response: 01 AB 3C"));
  // No reply to the handshake and a banner sent unasked are separate findings, so this address
  // gets both lines.
  EXPECT_TRUE(events->has_log("  [10.0.0.4]  handshake response: (no response to handshake)"));
  EXPECT_TRUE(events->has_log("  [10.0.0.4]  passive banner:    FF 00"));
  EXPECT_FALSE(events->has_log_prefix("  [10.0.0.5]"));
}

TEST_F(CollectorTest, AFailingListingLeavesThatDashOutAndTheOthersListed) {
  net.scan = [](const std::vector<std::string>&, bool) {
    return std::vector<MychronDevice>{dash("10.0.0.5"), dash("10.0.0.6")};
  };
  net.listing_throws = {"10.0.0.5"};
  net.listings["10.0.0.6"] = {listed_session("b_1.xrz")};
  scan();
  EXPECT_TRUE(events->has_log("[10.0.0.5] ERROR during fetch: socket exploded"));
  // After the error the dash is treated as having returned no sessions, so the warning follows the
  // error line.
  EXPECT_TRUE(events->has_log("[10.0.0.5] WARNING: 0 sessions \u2014 no sessions returned"));
  EXPECT_EQ(model_keys(), std::vector<std::string>{"10.0.0.6_b_1.xrz"});
}

// ---- Single-dash scan ----------------------------------------------------------------------

TEST_F(CollectorTest, SingleDashScanReplacesOnlyThatDashAndKeepsRowsWhenItFails) {
  net.scan = [](const std::vector<std::string>&, bool) {
    return std::vector<MychronDevice>{dash("10.0.0.5"), dash("10.0.0.6")};
  };
  net.listings["10.0.0.5"] = {listed_session("a_1.xrz")};
  net.listings["10.0.0.6"] = {listed_session("b_1.xrz")};
  scan();
  ASSERT_EQ(model_keys().size(), 2u);

  // The single-dash scan first checks that the dash answers, so the address must be set here. The
  // full scans above found their dashes through the scan hook instead.
  net.answering = {"10.0.0.5"};
  net.listings["10.0.0.5"] = {listed_session("a_1.xrz"), listed_session("a_2.xrz")};
  // scan_one returns a message box when it refuses and nothing when the work has started.
  // ASSERT_FALSE therefore means it was accepted.
  ASSERT_FALSE(collector->scan_one("10.0.0.5"));
  collector->wait_idle();
  auto keys = model_keys();
  EXPECT_EQ(keys, (std::vector<std::string>{"10.0.0.6_b_1.xrz", "10.0.0.5_a_1.xrz",
                                            "10.0.0.5_a_2.xrz"}));
  EXPECT_EQ(events->recovered, std::vector<std::string>{"10.0.0.5"});
  EXPECT_EQ(events->last_status(), "10.0.0.5: 2 sessions, 2 new");

  // The dash still answers, but its listing fails. That is no proof that the sessions are gone, so
  // the earlier rows must stay as they were.
  net.listing_fails = {"10.0.0.5"};
  ASSERT_FALSE(collector->scan_one("10.0.0.5"));
  collector->wait_idle();
  EXPECT_EQ(model_keys(), keys);
  EXPECT_EQ(events->last_status(), "10.0.0.5: fetch failed");
  EXPECT_TRUE(events->has_log("[10.0.0.5] listing fetch failed: handshake failed"));

  // This address is not among the answering ones, so the scan ends at the reachability check
  // without trying a listing.
  ASSERT_FALSE(collector->scan_one("10.0.0.9"));
  collector->wait_idle();
  EXPECT_TRUE(events->has_log("[10.0.0.9] not responding \u2014 badge set to Offline"));
}

TEST_F(CollectorTest, RefusalsFollowTheRunningAndAutoFlags) {
  // True selects Auto Scan, the variant that only scans. It blocks a single-dash scan but does not
  // count as a running operation.
  collector->auto_started(true);
  EXPECT_EQ(collector->scan_one("10.0.0.5")->text,
            "Auto mode is already watching this dash");
  // Auto Scan leaves the running flag clear: one dash's download still works, but only
  // for a dash with listed sessions.
  EXPECT_EQ(collector->download_dash("10.0.0.5")->text,
            "No sessions listed for 10.0.0.5 \u2014 scan it first");
  collector->auto_stopped(true);

  std::mutex gate;
  // Holding the mutex before the scan starts keeps the scan inside its hook, so the checks below
  // surely meet a running operation.
  std::unique_lock held(gate);
  net.scan = [&](const std::vector<std::string>&, bool) {
    std::lock_guard wait(gate);  // the scan runs until the test lets it go
    return std::vector<MychronDevice>{};
  };
  collector->scan();
  EXPECT_TRUE(collector->is_running());
  EXPECT_EQ(collector->download_all(), busy_box());
  EXPECT_EQ(collector->scan_one("10.0.0.5")->text, BUSY_TEXT);
  // The busy check comes before the selection is looked at: an unknown key and an empty row list
  // still give "Busy".
  auto sel = collector->download_selected({"x"}, {});
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->title, "Busy");
  // The scan button during an operation restarts the scan once it has ended.
  collector->scan();
  EXPECT_TRUE(events->has_status("Restarting scan\u2026"));
  // Has to come before wait_idle, which would otherwise wait forever for a scan blocked on this
  // mutex. The restarted scan then takes the free mutex without stopping.
  held.unlock();
  collector->wait_idle();
  // The second press cancelled the first scan once, and both the first and the restarted scan
  // swept the network.
  EXPECT_EQ(net.count("cancel"), 1);
  EXPECT_EQ(net.count("scan all"), 2);
}

// ---- Downloads -----------------------------------------------------------------------------

class DownloadTest : public CollectorTest {
 protected:
  // The base SetUp runs first because it creates the engine and collector. No scan is run here;
  // tests that need listed rows call scan() themselves, and the others show what happens without
  // one.
  void SetUp() override {
    CollectorTest::SetUp();
    net.scan = [](const std::vector<std::string>&, bool) {
      return std::vector<MychronDevice>{dash("10.0.0.5"), dash("10.0.0.6")};
    };
    net.listings["10.0.0.5"] = {listed_session("a_1.xrz"), listed_session("a_2.xrz")};
    net.listings["10.0.0.6"] = {listed_session("b_1.xrz")};
  }
};

TEST_F(DownloadTest, DownloadAllScansFirstThenFilesAndRecordsEverySession) {
  engine->config_set("session_name", "FP1");
  // Nothing has been scanned and the engine knows no dash, so the run has to scan before it can
  // tell what to download.
  ASSERT_FALSE(collector->download_all());
  collector->wait_idle();
  EXPECT_EQ(net.count("scan all"), 1);
  auto summary = collector->last_download_summary();
  EXPECT_EQ(summary.requested, 3);
  EXPECT_EQ(summary.saved, 3);
  EXPECT_TRUE(summary.failed.empty());
  for (auto [ip, name] : {std::pair{"10.0.0.5", "a_1.xrz"}, {"10.0.0.5", "a_2.xrz"},
                          {"10.0.0.6", "b_1.xrz"}}) {
    EXPECT_TRUE(engine->was_downloaded(ip, test::named_session(name))) << name;
    auto path = engine->downloaded_path(ip, test::named_session(name));
    ASSERT_TRUE(path);
    EXPECT_TRUE(std::filesystem::exists(*path));
    // The whole sequence is compared, so a skipped, repeated or reordered state fails. Conversion
    // is a step of its own between the transfer and the final state.
    EXPECT_EQ(events->row_states(std::string(ip) + "_" + name),
              (std::vector<std::string>{"pending", "downloading", "converting", "downloaded"}));
  }
  EXPECT_EQ(net.count("relabel"), 3);
  EXPECT_EQ(events->last_status(), "3 saved, 0 already downloaded, 0 failed");
  // The prefix stops inside the elapsed time, so the last digits may differ from run to run.
  EXPECT_TRUE(events->has_log_prefix("Completed: 3 files  \u2022  0.0 MB  \u2022  0:0"));
  EXPECT_EQ(collector->fresh_downloads().size(), 3u);

  // A second run downloads nothing new and counts everything as done.
  ASSERT_FALSE(collector->download_all());
  collector->wait_idle();
  summary = collector->last_download_summary();
  EXPECT_EQ(summary.saved, 0);
  EXPECT_EQ(summary.already, 3);
  // The fake keeps counting across runs. Still 3 means the second run transferred nothing.
  EXPECT_EQ(net.count("download"), 3);
  // The closing line and the statistics count what this run saved; the progress is still full.
  EXPECT_TRUE(events->has_log_prefix("Completed: 0 files  \u2022  0.0 MB  \u2022  0:0"));
  // The two counters differ on purpose: saved_count is what this run wrote, 0, while
  // downloaded_count includes the 3 sessions already held, so progress can reach its end.
  EXPECT_EQ(collector->counters().saved_count, 0);
  EXPECT_EQ(collector->counters().downloaded_count, 3);
}

TEST_F(DownloadTest, ForceDownloadsAgainWhatTheHistoryHolds) {
  scan();
  // Added after the scan, so a_1.xrz is in the model as well as in the history. Downloading the
  // dash then takes only a_2.xrz.
  engine->mark_downloaded("10.0.0.5", test::named_session("a_1.xrz"), out.path() / "old.xrk");
  ASSERT_FALSE(collector->download_dash("10.0.0.5"));
  collector->wait_idle();
  EXPECT_EQ(net.count("download 10.0.0.5 a_1.xrz"), 0);
  EXPECT_EQ(net.count("download 10.0.0.5 a_2.xrz"), 1);
  EXPECT_EQ(net.count("download 10.0.0.6"), 0);

  // Download Selected with a dash row and one of its sessions takes that session once.
  auto rows = build_table_rows(collector->model().snapshot(), collector->table_inputs());
  // The rows let the dash key be expanded into its sessions. a_1.xrz is then named twice, directly
  // and through its dash, and must be taken once. An explicit selection also ignores the history.
  ASSERT_FALSE(collector->download_selected({"10.0.0.5_a_1.xrz", "10.0.0.5"}, rows));
  collector->wait_idle();
  EXPECT_EQ(net.count("download 10.0.0.5 a_1.xrz"), 1);
  // One transfer came from the dash download above and one from this selection, which fetched
  // a_2.xrz again.
  EXPECT_EQ(net.count("download 10.0.0.5 a_2.xrz"), 2);
  // Downloading again replaces the recorded path, so the history points at the new file and no
  // longer at old.xrk.
  EXPECT_NE(*engine->downloaded_path("10.0.0.5", test::named_session("a_1.xrz")), (out.path() / "old.xrk").string());
}

TEST_F(DownloadTest, AFailedTransferMarksItsRowAndTheOtherDashesGoOn) {
  scan();
  // The failure is set by file name, so a_2.xrz on the same dash can still succeed. One failed
  // session must not end the work on its dash.
  net.download_fails = {"a_1.xrz"};
  ASSERT_FALSE(collector->download_keys(
      {"10.0.0.5_a_1.xrz", "10.0.0.5_a_2.xrz", "10.0.0.6_b_1.xrz", "10.0.0.9_gone.xrz"},
      false));
  collector->wait_idle();
  auto summary = collector->last_download_summary();
  EXPECT_EQ(summary.requested, 3);  // a key no longer in the model is skipped
  EXPECT_EQ(summary.saved, 2);
  EXPECT_EQ(summary.failed, std::vector<std::string>{"10.0.0.5_a_1.xrz"});
  // The row goes from downloading to failed and never reaches converting, and the history gets no
  // entry, so a later run can try the session again.
  EXPECT_EQ(events->row_states("10.0.0.5_a_1.xrz"),
            (std::vector<std::string>{"pending", "downloading", "failed"}));
  EXPECT_FALSE(engine->was_downloaded("10.0.0.5", test::named_session("a_1.xrz")));
  EXPECT_TRUE(engine->was_downloaded("10.0.0.5", test::named_session("a_2.xrz")));
  EXPECT_TRUE(engine->was_downloaded("10.0.0.6", test::named_session("b_1.xrz")));
  EXPECT_EQ(events->last_status(), "2 saved, 0 already downloaded, 1 failed on 10.0.0.5");
}

TEST_F(DownloadTest, ADownloadWaitsForTheDashLockHeldByAnotherOperation) {
  scan();
  // The test takes the dash's lock itself, in the place of auto mode. The returned pointer is
  // declared before the guard, so the mutex is still there when the guard is destroyed.
  auto lock = collector->device_lock("10.0.0.5");
  std::unique_lock held(*lock);
  ASSERT_FALSE(collector->download_dash("10.0.0.5"));
  // Waits until the download has really reached the lock. Without this, the zero count below could
  // hold just because the worker had not started yet.
  ASSERT_TRUE(events->wait_row_state("10.0.0.5_a_1.xrz", "waiting"));
  EXPECT_TRUE(events->has_log("[10.0.0.5] waiting for auto mode to finish with this dash\u2026"));
  EXPECT_EQ(net.count("download"), 0);
  held.unlock();
  collector->wait_idle();
  EXPECT_EQ(net.count("download 10.0.0.5"), 2);
  // The second row never shows "waiting": the lock was free again by the time its turn came.
  EXPECT_EQ(events->row_states("10.0.0.5_a_2.xrz"),
            (std::vector<std::string>{"pending", "downloading", "converting", "downloaded"}));
}

TEST_F(DownloadTest, SetupFilterSkipsOtherDashesInDownloadAll) {
  scan();
  set_setup(R"([{"ip":"10.0.0.6","driver_name":"Marco"}])");
  net.found = {dash("10.0.0.5")};  // the engine knows a dash: no scan first
  ASSERT_FALSE(collector->download_all());
  collector->wait_idle();
  EXPECT_TRUE(events->has_log("Device filter active \u2014 skipping: 10.0.0.5"));
  EXPECT_EQ(net.count("download 10.0.0.5"), 0);
  EXPECT_EQ(net.count("download 10.0.0.6"), 1);
}

TEST_F(DownloadTest, AnEmptyRunEndsNormally) {
  // An empty key list is not refused. It starts a run that must still finish and report its zeros.
  ASSERT_FALSE(collector->download_keys({}, false));
  collector->wait_idle();
  EXPECT_EQ(events->last_status(), "0 saved, 0 already downloaded, 0 failed");
}

TEST_F(DownloadTest, ClosingStopsARunBeforeItsNextSession) {
  scan();
  std::promise<void> started;
  std::mutex gate;
  std::unique_lock held(gate);
  // Signals that the first transfer has begun, then blocks it on the gate. The name check also
  // matters because a promise can be set only once; a second set_value would throw.
  net.during_download = [&](const std::string& name) {
    if (name != "a_1.xrz") return;
    started.set_value();
    std::lock_guard wait(gate);
  };
  ASSERT_FALSE(collector->download_keys({"10.0.0.5_a_1.xrz", "10.0.0.5_a_2.xrz"}, false));
  // Closing before this point could stop the run ahead of its first session, which is a different
  // case.
  started.get_future().wait();
  // close() runs on its own thread because it may wait for the blocked transfer, and that transfer
  // needs the gate this thread holds. Calling it here could deadlock.
  std::thread closer([&] { collector->close(); });  // the window is closing
  while (collector->is_running()) std::this_thread::yield();
  // The gate is still held, so the run cannot have ended by itself: the running flag cleared
  // because closing began. Only then may a_1.xrz finish, which makes sure the stop is seen before
  // a_2.xrz.
  held.unlock();
  // The hook and the closer use locals of this test, so both must be finished before the body
  // returns.
  closer.join();
  EXPECT_EQ(net.count("download 10.0.0.5 a_2.xrz"), 0);
  // The stopped run still leaves a summary, marked as cancelled so that it does not read as a
  // complete one.
  EXPECT_TRUE(collector->last_download_summary().cancelled);
}

}  // namespace
}  // namespace zek
