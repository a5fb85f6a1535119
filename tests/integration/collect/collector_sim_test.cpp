// The collector's manual downloads over the real engine against simulated dashes: a dash
// whose lock another operation holds, and a dash whose transfer fails beside a healthy one.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "tests/integration/dash/dash_fixture.h"
#include "tests/unit/collect/fake_network.h"

namespace zek::dashtest {
namespace {

class CollectorSim : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    network = std::make_unique<EngineDashNetwork>(*engine);
    collector = std::make_unique<Collector>(*engine, *network, events);
  }
  void TearDown() override { collector.reset(); }

  // Lists the dash through the engine and puts its sessions in the model, as a scan does.
  std::vector<std::string> list_into_model(const sim::SimDash& dash) {
    MychronDevice device(dash.address());
    auto sessions = network->get_device_info_and_listing(device);
    EXPECT_TRUE(device.listing_ok) << device.last_error;
    std::vector<std::string> keys;
    for (const auto& s : sessions) {
      collector->model().add(device, s);
      keys.push_back(row_key(device.ip, s.filename));
    }
    return keys;
  }

  std::shared_ptr<test::RecordingEvents> events = std::make_shared<test::RecordingEvents>();
  std::unique_ptr<EngineDashNetwork> network;
  std::unique_ptr<Collector> collector;
};

TEST_F(CollectorSim, DownloadWaitsForTheDashLockThenFilesEverySession) {
  sim::SimDash& dash = start(dash_config(2, 20000));
  auto keys = list_into_model(dash);
  ASSERT_EQ(keys.size(), 2u);

  auto lock = collector->device_lock(dash.address());
  std::unique_lock held(*lock);
  ASSERT_FALSE(collector->download_keys(keys, false));
  ASSERT_TRUE(events->wait_row_state(keys[0], "waiting"));
  EXPECT_TRUE(events->has_log("[" + dash.address() +
                              "] waiting for auto mode to finish with this dash\u2026"));
  // Nothing reaches the dash while the other operation holds it.
  EXPECT_TRUE(dash.record().download_requests.empty());
  held.unlock();
  collector->wait_idle();

  auto summary = collector->last_download_summary();
  EXPECT_EQ(summary.saved, 2);
  EXPECT_TRUE(summary.failed.empty());
  for (const auto& key : keys) {
    auto entry = collector->model().find(key);
    ASSERT_TRUE(entry);
    auto saved = engine->downloaded_path(dash.address(), entry->session);
    ASSERT_TRUE(saved) << key;
    EXPECT_TRUE(fs::exists(*saved)) << *saved;
    EXPECT_EQ(fs::path(*saved).extension(), ".xrk");
  }
  EXPECT_TRUE(events->has_status("2 saved, 0 already downloaded, 0 failed"));
}

TEST_F(CollectorSim, FailingDashDoesNotStopTheOthers) {
  auto bad_config = dash_config(2, 20000);
  bad_config.faults.drop_after_bytes = 1000;
  sim::SimDash& bad = start(bad_config);
  auto good_config = dash_config(2, 20000);
  good_config.settings["pilota"] = "Bea";  // its files must not share the bad dash's names
  sim::SimDash& good = start(good_config);
  auto keys = list_into_model(bad);
  auto good_keys = list_into_model(good);
  keys.insert(keys.end(), good_keys.begin(), good_keys.end());

  ASSERT_FALSE(collector->download_keys(keys, false));
  collector->wait_idle();

  auto summary = collector->last_download_summary();
  EXPECT_EQ(summary.saved, 2);
  ASSERT_EQ(summary.failed.size(), 2u);
  for (const auto& key : summary.failed) EXPECT_EQ(key.rfind(bad.address() + "_", 0), 0u) << key;
  for (const auto& key : good_keys) {
    EXPECT_EQ(events->row_states(key).back(), "downloaded") << key;
  }
  EXPECT_TRUE(engine->history_snapshot()["downloaded"].contains(good.address()));
  EXPECT_FALSE(engine->history_snapshot()["downloaded"].contains(bad.address()));

  // Retry failed, once the dash is back: exactly its two sessions, the other dash untouched.
  EXPECT_EQ(collector->failed_keys(), summary.failed);
  EXPECT_TRUE(collector->failed_keys(good.address()).empty());
  bad.set_faults({});
  bad.clear_record();
  good.clear_record();
  ASSERT_FALSE(collector->retry_failed());
  collector->wait_idle();
  EXPECT_EQ(collector->last_download_summary().saved, 2);
  EXPECT_EQ(bad.record().download_requests.size(), 2u);
  EXPECT_TRUE(good.record().download_requests.empty());
  EXPECT_TRUE(collector->failed_keys().empty());
  EXPECT_TRUE(collector->retry_failed());  // nothing left to retry
}

// Stop ends the transfer under way at its next chunk with nothing filed or left behind, and
// the next run is not stopped by it.
TEST_F(CollectorSim, StopEndsTheRunAndTheNextRunGoesAhead) {
  auto config = dash_config(2, 400000);
  config.faults.bytes_per_second = 40000;  // each session would take about 10 s
  sim::SimDash& dash = start(config);
  auto keys = list_into_model(dash);
  ASSERT_FALSE(collector->download_keys(keys, false));
  ASSERT_TRUE(events->wait_row_state(keys[0], "downloading"));
  EXPECT_TRUE(collector->manual_running());
  collector->stop();
  collector->wait_idle();
  EXPECT_FALSE(collector->manual_running());
  auto summary = collector->last_download_summary();
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(summary.saved, 0);
  EXPECT_TRUE(summary.failed.empty());
  EXPECT_TRUE(events->has_status("Cancelled"));
  EXPECT_EQ(dash.record().download_requests.size(), 1u);  // the second never started
  std::error_code ec;
  for (const auto& f : std::filesystem::recursive_directory_iterator(out.path(), ec))
    EXPECT_FALSE(f.is_regular_file()) << f.path();

  dash.set_faults({});
  ASSERT_FALSE(collector->download_keys(keys, false));
  collector->wait_idle();
  EXPECT_FALSE(collector->last_download_summary().cancelled);
  EXPECT_EQ(collector->last_download_summary().saved, 2);
}

TEST_F(CollectorSim, ASessionTheHistoryCannotRecordIsKeptAndCounted) {
  sim::SimDash& dash = start(dash_config(1, 20000));
  auto keys = list_into_model(dash);
  // A folder holds the history's name: every save of it fails, for root too, as on a full
  // disk.
  std::filesystem::remove(engine->history_file());
  std::filesystem::create_directories(engine->history_file() / "taken");
  ASSERT_FALSE(collector->download_keys(keys, false));
  collector->wait_idle();
  EXPECT_EQ(collector->last_download_summary().saved, 1);
  EXPECT_EQ(collector->history_unsaved(), 1);
  EXPECT_TRUE(events->has_status("Download history could not be saved \u2014 " +
                                 dash.sessions().front()->spec().name +
                                 " is on disk but may be downloaded again"));
}

// A dash that has filled up over seasons lists thousands of sessions, of which the history
// holds all but a few: the scan-then-download path files the few and counts the rest.
TEST_F(CollectorSim, ThousandsListedAFewNewFilesTheFewAndCountsTheRest) {
  constexpr int kListed = 3000, kNew = 3;
  sim::SimDash& dash = start(dash_config(kListed, 600));
  nlohmann::ordered_json held = nlohmann::ordered_json::object();
  std::set<std::string> fresh;
  for (int i = 0; i < kListed; ++i) {
    const std::string name = dash.sessions()[i]->spec().name;
    if (i < kListed - kNew) {
      held[name] = {{"path", (out.path() / "old.xrk").string()},
                    {"timestamp", "2026-01-01T00:00:00"}};
    } else {
      fresh.insert(std::string(FILE_PATH_PREFIX) + name);
    }
  }
  {
    std::ofstream(engine->history_file())
        << nlohmann::ordered_json{{"downloaded", {{dash.address(), held}}}}.dump();
  }
  collector.reset();
  make_engine(test_timings());  // reads the history above
  network = std::make_unique<EngineDashNetwork>(*engine);
  collector = std::make_unique<Collector>(*engine, *network, events);

  ASSERT_FALSE(collector->scan_one(dash.address()));
  collector->wait_idle();
  ASSERT_EQ(collector->model().size(), static_cast<std::size_t>(kListed));
  ASSERT_FALSE(collector->download_dash(dash.address()));
  collector->wait_idle();

  const auto summary = collector->last_download_summary();
  EXPECT_EQ(summary.saved, kNew);
  EXPECT_EQ(summary.already, kListed - kNew);
  EXPECT_TRUE(summary.failed.empty());
  const auto asked = dash.record().download_requests;
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), fresh);
  EXPECT_EQ(asked.size(), fresh.size());
}

}  // namespace
}  // namespace zek::dashtest
