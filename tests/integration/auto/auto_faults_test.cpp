// Auto mode against simulated dashes that misbehave: a stop in the middle of a slow
// transfer, a dash whose data port is stuck while it still answers discovery, a dash that
// moved to another address overnight, Auto Scan, and two identical dashes whose sessions
// get the same file names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "collect/auto_stack.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "collect/settings_ops.h"
#include "engine/mychron_downloader.h"
#include "sim/simulator.h"
#include "tests/support/auto_stack_access.h"
#include "tests/support/temp_home.h"
#include "tests/unit/collect/fake_network.h"
#include "tests/support/named_session.h"

namespace zek {
namespace {

namespace fs = std::filesystem;

// Records the sidebar badges too, and lets a test act at the moment a log line is written
// (on the writing thread, before that thread goes on).
class Events : public test::RecordingEvents {
 public:
  std::function<void(const std::string&)> on_log;
  std::vector<std::pair<std::string, std::string>> badges;

  void log_line(const std::string& text) override {
    if (on_log) on_log(text);
    test::RecordingEvents::log_line(text);
  }
  void device_badge(const std::string& ip, Badge state) override {
    {
      std::lock_guard lock(mutex);
      badges.emplace_back(ip, std::string(badge_word(state)));
    }
    cv.notify_all();
  }
  std::string last_badge(const std::string& ip) const {
    std::lock_guard lock(mutex);
    for (auto it = badges.rbegin(); it != badges.rend(); ++it)
      if (it->first == ip) return it->second;
    return {};
  }
  bool wait_log(const std::string& text, double seconds = 30) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      return std::find(logs.begin(), logs.end(), text) != logs.end();
    });
  }
  bool any_log_containing(const std::string& part) const {
    std::lock_guard lock(mutex);
    return std::any_of(logs.begin(), logs.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  int percent_ticks(const std::string& key) const {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const RowUpdate& r) {
      return r.row_key() == key && r.percent.has_value();
    }));
  }
  bool any_row_state(const std::string& state) const {
    std::lock_guard lock(mutex);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const RowUpdate& r) { return r.status && row_state_word(*r.status) == state; });
  }
};

std::vector<fs::path> files_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string mac_text(const std::array<std::uint8_t, 6>& mac) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return buf;
}

class AutoFaults : public ::testing::Test {
 protected:
  test::TempHome home;
  test::TempDir out;
  sim::Simulator simulator;
  std::unique_ptr<MychronDownloader> engine;
  std::unique_ptr<AutoStack> stack;
  EngineDashNetwork* net = nullptr;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  Collector* collector = nullptr;
  SettingsOps* settings = nullptr;
  AutoMode* autom = nullptr;

  sim::SimDash* add(const std::string& ip, std::vector<sim::SessionSpec> sessions,
                    sim::DashFaults faults = {}) {
    sim::DashConfig config;
    config.address = ip;
    config.sessions = std::move(sessions);
    config.faults = faults;
    std::string error;
    auto* d = simulator.add_dash(std::move(config), &error);
    EXPECT_NE(d, nullptr) << error;
    return d;
  }
  // The engine and auto mode over the dashes added so far, each a Setup record (unless the
  // test wrote its own), sweeping only this test's /24.
  void build(const std::string& block, bool setup_from_dashes = true) {
    MychronDownloaderOptions options;
    options.output_dir = out.path();
    engine = std::make_unique<MychronDownloader>(options, Timings{}.scaled(0.2));
    engine->config_set("subnet", block + "0/24");
    engine->config_set("auto_interval", 10.0);
    if (setup_from_dashes) {
      Json setup = Json::array();
      for (const auto& d : simulator.dashes()) setup.push_back({{"ip", d->address()}});
      engine->config_set("setup_devices", setup);
    }
    stack = std::make_unique<AutoStack>(*engine, events);
    net = &AutoStackTestAccess::network(*stack);
    collector = &AutoStackTestAccess::collector(*stack);
    settings = &AutoStackTestAccess::settings(*stack);
    autom = &AutoStackTestAccess::autom(*stack);
  }
  void TearDown() override {
    if (autom) autom->join();
    events->on_log = nullptr;
    stack.reset();
  }
};

TEST_F(AutoFaults, StopDuringSlowTransferCutsItWithoutTraceOrFailure) {
  sim::DashFaults slow;
  slow.bytes_per_second = 128 * 1024;  // 512 KiB: about four seconds on the wire
  auto* dash = add("127.0.41.10", sim::make_sessions(1, 512 * 1024), slow);
  build("127.0.41.");
  const std::string ip = dash->address();
  const std::string name = dash->sessions().front()->spec().name;
  const std::string key = ip + "_" + name;

  autom->start_auto(false);
  {
    // The first chunk has arrived: the transfer is well under way.
    std::unique_lock lock(events->mutex);
    ASSERT_TRUE(events->cv.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::any_of(events->rows.begin(), events->rows.end(), [&](const RowUpdate& r) {
        return r.row_key() == key && r.percent && *r.percent > 0;
      });
    }));
  }
  const int ticks_at_stop = events->percent_ticks(key);
  autom->stop_auto();
  ASSERT_TRUE(dash->wait_until([](const sim::DashRecord& r) { return r.open_connections == 0; },
                               std::chrono::seconds(10)));
  autom->join();

  // At most the chunk that was on the wire when the stop came; the session never completed.
  EXPECT_LE(events->percent_ticks(key) - ticks_at_stop, 1);
  auto acks = dash->record().acks;
  ASSERT_FALSE(acks.empty());
  EXPECT_LT(acks.back(), dash->sessions().front()->xrz_size());

  EXPECT_FALSE(engine->was_downloaded(ip, test::named_session(name)));
  EXPECT_FALSE(engine->downloaded_path(ip, test::named_session(name)).has_value());
  EXPECT_FALSE(events->any_row_state("failed"));
  EXPECT_FALSE(events->any_log_containing("FAILED after"));
  EXPECT_EQ(events->last_badge(ip), "online");
  EXPECT_TRUE(files_under(out.path()).empty());  // no .part, .tmp, .xrz or .xrk left
  EXPECT_EQ(collector->counters().downloaded_count, 0);
}

TEST_F(AutoFaults, DashStuckAtHandshakeIsMarkedWedgedUntilAGoodListing) {
  auto* dash = add("127.0.42.10", sim::make_sessions(1, 16 * 1024));
  build("127.0.42.");
  const std::string ip = dash->address();
  const std::string name = dash->sessions().front()->spec().name;

  // The listing went through; from here on the dash still answers discovery but its data
  // port never completes a handshake.
  bool stuck = false;
  events->on_log = [&](const std::string& line) {
    if (!stuck && line.find("/ " + ip + "] 1 session(s) in") != std::string::npos) {
      sim::DashFaults f;
      f.no_handshake_reply = true;
      dash->set_faults(f);
      stuck = true;
    }
  };
  autom->start_auto(false);
  ASSERT_TRUE(events->wait_log(
      "\u26A0\uFE0F  DASH WEDGED: Driver 1 (127.0.42.10) answers pings but its data port is "
      "stuck. POWER-CYCLE THE DASH to recover \u2014 auto-retries will keep failing until you "
      "do."));
  ASSERT_TRUE(autom->wait_drained(30));
  EXPECT_TRUE(events->has_log("Auto: " + name + " from " + ip +
                              " FAILED after 3 attempts \u2014 DASH WEDGED \u2014 restart the "
                              "dash (power-cycle)"));
  {
    std::lock_guard lock(events->mutex);
    auto failed = std::find_if(events->rows.rbegin(), events->rows.rend(), [](const RowUpdate& r) {
      return r.status && *r.status == RowState::failed;
    });
    ASSERT_NE(failed, events->rows.rend());
    EXPECT_EQ(failed->fail_reason.value_or(""),
              "DASH WEDGED \u2014 restart the dash (power-cycle) (3 attempts)");
  }
  EXPECT_EQ(events->last_badge(ip), "wedged");
  EXPECT_FALSE(engine->was_downloaded(ip, test::named_session(name)));

  // Power-cycled: the next cycle lists it, which clears the mark, and fetches the session.
  dash->set_faults({});
  dash->power_cycle();
  autom->wake();
  ASSERT_TRUE(autom->wait_cycles(2, 30));
  ASSERT_TRUE(autom->wait_drained(30));
  autom->join();
  {
    std::lock_guard lock(events->mutex);
    EXPECT_EQ(std::count(events->recovered.begin(), events->recovered.end(), ip), 1);
  }
  EXPECT_TRUE(engine->was_downloaded(ip, test::named_session(name)));
  EXPECT_EQ(events->last_badge(ip), "online");
}

TEST_F(AutoFaults, MovedSetupDashIsRescuedAndCollectedAtItsNewAddressInTheSameCycle) {
  auto* dash = add("127.0.43.10", sim::make_sessions(2, 16 * 1024));
  build("127.0.43.", false);
  Json setup = Json::array();
  setup.push_back({{"ip", "127.0.43.10"}, {"mac", mac_text(dash->mac())}});
  engine->config_set("setup_devices", setup);
  // Overnight the router handed it another address; MAC, names and sessions stay.
  ASSERT_TRUE(dash->move_to("127.0.43.20"));

  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 30));
  ASSERT_TRUE(autom->wait_drained(30));
  autom->join();

  EXPECT_TRUE(events->any_log_containing("moved 127.0.43.10 \u2192 127.0.43.20"));
  EXPECT_TRUE(events->has_log("[Cycle #1] Queued 2 new session(s) for download"));
  auto config = engine->config_snapshot();
  ASSERT_EQ(config["setup_devices"].size(), 1u);
  EXPECT_EQ(config["setup_devices"][0]["ip"], "127.0.43.20");
  for (const auto& s : dash->sessions()) {
    EXPECT_TRUE(engine->was_downloaded("127.0.43.20", test::named_session(s->spec().name))) << s->spec().name;
    EXPECT_FALSE(engine->was_downloaded("127.0.43.10", test::named_session(s->spec().name))) << s->spec().name;
  }
  EXPECT_EQ(dash->record().download_requests.size(), 2u);
  EXPECT_EQ(files_under(out.path()).size(), 2u);
}

TEST_F(AutoFaults, AutoScanMarksNewSessionsFoundAndTransfersNothing) {
  auto* dash = add("127.0.44.10", sim::make_sessions(3, 16 * 1024));
  build("127.0.44.");
  const std::string ip = dash->address();

  autom->start_auto(true);
  ASSERT_TRUE(autom->wait_cycles(1, 30));
  autom->join();

  for (const auto& s : dash->sessions()) {
    auto states = events->row_states(ip + "_" + s->spec().name);
    EXPECT_EQ(states, std::vector<std::string>{"found"}) << s->spec().name;
    EXPECT_FALSE(engine->was_downloaded(ip, test::named_session(s->spec().name)));
  }
  EXPECT_TRUE(events->has_log("Auto: nothing new across 1 device(s)."));
  EXPECT_TRUE(dash->record().download_requests.empty());
  EXPECT_TRUE(files_under(out.path()).empty());
}

// Two dashes set up alike (same driver, same dates and best laps, same session numbers)
// give their sessions the same file names; each session must still end up in its own file.
std::vector<sim::SessionSpec> alike_sessions(std::uint64_t seed) {
  auto specs = sim::make_sessions(3, 96 * 1024, 1);
  for (auto& s : specs) s.seed += seed;  // same listing, different recordings
  return specs;
}

TEST_F(AutoFaults, IdenticalDashesDownloadedTogetherKeepEverySession) {
  sim::DashFaults slow;
  slow.bytes_per_second = 384 * 1024;  // the two transfers of one name overlap
  add("127.0.45.10", alike_sessions(0), slow);
  add("127.0.45.11", alike_sessions(100), slow);
  build("127.0.45.");

  autom->start_auto(false);
  ASSERT_TRUE(autom->wait_cycles(1, 30));
  ASSERT_TRUE(autom->wait_drained(60));
  autom->join();

  std::multiset<Bytes> wanted, got;
  std::set<std::string> recorded;
  for (const auto& d : simulator.dashes()) {
    for (const auto& s : d->sessions()) {
      wanted.insert(s->xrk_bytes());
      auto path = engine->downloaded_path(d->address(), test::named_session(s->spec().name));
      ASSERT_TRUE(path.has_value()) << d->address() << " " << s->spec().name;
      recorded.insert(*path);
    }
  }
  auto files = files_under(out.path());
  for (const auto& f : files) got.insert(read_all(f));
  EXPECT_EQ(files.size(), 6u);
  EXPECT_EQ(recorded.size(), 6u);  // no two history entries point at one file
  EXPECT_TRUE(got == wanted);
}

// The same race without auto mode: two downloads handed the very same destination at once
// (two manual downloads of alike dashes build it before either file exists).
TEST_F(AutoFaults, TwoDownloadsToOneDestinationAtOnceLandInTwoFiles) {
  sim::DashFaults slow;
  slow.bytes_per_second = 384 * 1024;
  auto* a = add("127.0.46.10", alike_sessions(0), slow);
  auto* b = add("127.0.46.11", alike_sessions(100), slow);
  build("127.0.46.");

  std::vector<std::pair<MychronDevice, SessionInfo>> picked;
  for (auto* d : {a, b}) {
    MychronDevice device(d->address());
    auto sessions = engine->get_device_info_and_listing(device);
    ASSERT_FALSE(sessions.empty()) << device.last_error;
    picked.emplace_back(device, sessions.front());
  }
  const fs::path dest = engine->build_dest_path(picked[0].first, picked[0].second);
  ASSERT_EQ(dest, engine->build_dest_path(picked[1].first, picked[1].second));

  Result<fs::path> results[2] = {Failure{}, Failure{}};
  std::thread t0([&] { results[0] = engine->download_file(picked[0].first, picked[0].second, dest); });
  std::thread t1([&] { results[1] = engine->download_file(picked[1].first, picked[1].second, dest); });
  t0.join();
  t1.join();

  ASSERT_TRUE(results[0] && results[1]);
  EXPECT_NE(*results[0], *results[1]);
  EXPECT_EQ(read_all(*results[0]), a->sessions().front()->xrk_bytes());
  EXPECT_EQ(read_all(*results[1]), b->sessions().front()->xrk_bytes());
  EXPECT_EQ(files_under(out.path()).size(), 2u);
}

}  // namespace
}  // namespace zek
