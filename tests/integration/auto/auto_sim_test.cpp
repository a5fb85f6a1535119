// Auto mode against simulated dashes over loopback: parallel transfers with one
// conversation per dash, a stop in the middle of a slow transfer, and a queued vehicle
// written at the next cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "collect/auto_stack.h"
#include "engine/store/config_edit.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "collect/settings_ops.h"
#include "engine/mychron_downloader.h"
#include "sim/simulator.h"
#include "tests/support/auto_stack_access.h"
#include "tests/support/temp_home.h"
#include "tests/unit/collect/fake_network.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// Every test calls start() first, which brings up the simulated dashes, then an engine configured
// with their addresses, then the auto stack on top of both. Tests drive the stack through the
// borrowed pointers and judge the result from three sides: what each dash recorded, what landed in
// the output folder, and what the shared event recorder logged.
class AutoSim : public ::testing::Test {
 protected:
  test::TempHome home;
  test::TempDir out;
  sim::Simulator simulator;
  std::unique_ptr<MychronDownloader> engine;
  std::unique_ptr<AutoStack> stack;
  // Borrowed from the stack: null until start() has run and dangling once TearDown() has reset it.
  EngineDashNetwork* net = nullptr;
  std::shared_ptr<test::RecordingEvents> events = std::make_shared<test::RecordingEvents>();
  Collector* collector = nullptr;
  SettingsOps* settings = nullptr;
  AutoMode* autom = nullptr;

  void start(int dashes, int sessions, std::uint64_t size, const std::string& base) {
    ASSERT_TRUE(simulator.add_dashes(dashes, base, sessions, size));
    MychronDownloaderOptions options;
    options.output_dir = out.path();
    engine = std::make_unique<MychronDownloader>(options, Timings{}.scaled(0.2));
    Json setup = Json::array();
    // Each dash becomes a setup record holding only its address. The records and the interval are
    // in the config before the stack is built.
    for (const auto& d : simulator.dashes()) setup.push_back({{"ip", d->address()}});
    engine->config_set("setup_devices", setup);
    // The interval is in minutes, far beyond the 30 and 60 second waits below, so a test sees its
    // first cycle and no second one.
    engine->config_set("auto_interval", 10.0);
    stack = std::make_unique<AutoStack>(*engine, events);
    net = &AutoStackTestAccess::network(*stack);
    collector = &AutoStackTestAccess::collector(*stack);
    settings = &AutoStackTestAccess::settings(*stack);
    autom = &AutoStackTestAccess::autom(*stack);
  }
  void TearDown() override {
    // The stack was built on a reference to the engine, so it goes first, while the engine and the
    // simulated dashes still exist.
    stack.reset();
  }
};

TEST_F(AutoSim, ThreeDashesTransferInParallelWithOneConversationPerDash) {
  start(3, 3, 48 * 1024, "127.0.40.10");
  engine->config_set("session_name", "FP1");
  autom->start_auto(false);
  // A cycle only queues what it finds, so the end of the cycle is not the end of the transfers.
  // Files and counters are final only after the queue has drained too.
  ASSERT_TRUE(autom->wait_cycles(1, 30));
  ASSERT_TRUE(autom->wait_drained(60));
  autom->join();

  int files = 0;
  for (const auto& d : simulator.dashes()) {
    // Dashes may run side by side, but no single dash may ever have had two conversations open at
    // once.
    EXPECT_EQ(d->record().max_simultaneous, 1) << d->address();
    // Three requests for three sessions: none was skipped, and none was asked for twice.
    EXPECT_EQ(d->record().download_requests.size(), 3u) << d->address();
  }
  for (const auto& entry : fs::recursive_directory_iterator(out.path())) {
    if (entry.path().extension() == ".xrk") ++files;
    // No partial file may be left once the queue has drained. The finished ones must number 3
    // dashes x 3 sessions = 9, matching the counter and the log line below.
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  EXPECT_EQ(files, 9);
  EXPECT_EQ(collector->counters().downloaded_count, 9);
  EXPECT_TRUE(events->has_log_prefix("[Cycle #1] Queued 9 new session(s) for download"));
}

TEST_F(AutoSim, QueuedVehicleIsWrittenAtTheNextCycleThatListsTheDash) {
  start(1, 1, 8 * 1024, "127.0.40.30");
  const std::string ip = simulator.dash(0)->address();
  // The edit is queued before auto mode starts, so the first cycle already finds it waiting.
  ConfigEdit::apply(*engine, [&](Json& c) {
    return queue_metadata_write(c, ip, {{"veicolo", "12T"}}, "2026-12-15T10:00:00");
  });
  autom->start_auto(true);
  ASSERT_TRUE(autom->wait_cycles(1, 30));
  autom->join();

  auto written = simulator.dash(0)->record().metadata_written;
  // Exactly one write: the queued edit must not be sent twice within the cycle.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].at("veicolo"), "12T");
  bool applied = false;
  {
    // Other threads may add to the logs, so they are read under the recorder's mutex. The braces
    // release it before the config is read.
    std::lock_guard lock(events->mutex);
    for (const auto& l : events->logs) applied |= l.find("Applied queued edit (veicolo=12T).") != std::string::npos;
  }
  EXPECT_TRUE(applied);
  // A written edit has to leave the queue, otherwise it would still count as pending for this
  // dash.
  EXPECT_TRUE(engine->with_config([&](const Json& c) { return pending_metadata_for(c, ip); }).empty());
}

TEST_F(AutoSim, ChangeVehicleSettlesOnlyTheQueuedVehicle) {
  start(1, 1, 8 * 1024, "127.0.40.40");
  const std::string ip = simulator.dash(0)->address();
  ConfigEdit::apply(*engine, [&](Json& c) {
    return queue_metadata_write(c, ip, {{"veicolo", "11T"}, {"pilota", "Ana"}}, "t");
  });
  // The accented letter makes the name unacceptable. A refusal differs from a failed write: it is
  // not queued for later, and nothing is sent to the dash.
  auto refused = settings->change_vehicle(ip, "12T \u00e9");
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.queued);
  EXPECT_TRUE(simulator.dash(0)->record().metadata_written.empty());

  auto result = settings->change_vehicle(ip, "12T");
  ASSERT_TRUE(result.ok) << result.detail;
  // Writing 12T directly also settles the older queued 11T, which would otherwise overwrite it
  // later. The queued driver is a separate field and has to survive.
  EXPECT_EQ(engine->with_config([&](const Json& c) { return pending_metadata_for(c, ip); }),
            (Metadata{{"pilota", "Ana"}}));
}

TEST_F(AutoSim, ASetupDashThatComesBackIsCollectedWithoutWaitingForTheCycle) {
  start(1, 1, 8 * 1024, "127.0.40.50");
  const std::string ip = simulator.dash(0)->address();
  // This arrival must leave no "Back online" line, which the count of exactly one at the end
  // relies on.
  stack->presence_event(PresenceChange::online, ip, DiscoveryRecord{}, true);  // auto mode is off
  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 30));
  ASSERT_TRUE(autom->wait_drained(60));
  ASSERT_EQ(collector->counters().downloaded_count, 1);

  // Back from the track with a new session; the next cycle is ten minutes away.
  simulator.dash(0)->record_session(sim::SessionSpec{});
  // The new session is recorded before the dash goes offline and returns, so it is already there
  // to be found when the arrival triggers a collection.
  stack->presence_event(PresenceChange::offline, ip, DiscoveryRecord{}, false);
  stack->presence_event(PresenceChange::online, ip, DiscoveryRecord{}, true);
  // No further cycle is due to wait on, so the counter is polled, with a 30 second limit that
  // turns a missed collection into a failure instead of a hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (collector->counters().downloaded_count < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(collector->counters().downloaded_count, 2);
  // Still one cycle, so the second download came from the arrival itself.
  EXPECT_EQ(autom->cycle_count(), 1);
  {
    std::lock_guard lock(events->mutex);
    EXPECT_EQ(std::count_if(events->logs.begin(), events->logs.end(),
                            [&](const std::string& l) {
                              return l.find(ip + "] Back online") != std::string::npos;
                            }),
              1);  // only the arrival while auto mode runs
  }
  EXPECT_EQ(simulator.dash(0)->record().max_simultaneous, 1);
}

}  // namespace
}  // namespace zek
