// The engine's presence monitor against simulated dashes on loopback, over real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>

#include "collect/live_presence.h"
#include "engine/discovery/aim_udp_service.h"
#include "engine/discovery/presence_monitor.h"
#include "sim/simulator.h"
#include "tests/unit/discovery/discovery_rig.h"

namespace zek {
namespace {

using Json = MychronDownloader::Json;

// ctest runs every case as its own process, in parallel: each case gets its own /24.
std::string block_for_this_test() {
  static const std::map<std::string, int> blocks = {{"DashComesOnlineAndGoesOffline", 181},
                                                    {"StartAndStopFollowTheConfiguration", 182},
                                                    {"ForgedRepliesNeverMoveTheSetupRecord", 183}};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return "127.0." + std::to_string(blocks.at(name)) + ".";
}

class PresenceSim : public ::testing::Test {
 protected:
  void SetUp() override {
    block = block_for_this_test();
    const std::string local = block + "1";
    rig.engine->set_udp_socket_factory([local] { return make_discovery_socket(local); });
    // Short rounds over this test's block; the dash is known to nobody, so only the planned
    // addresses of the subnet find it.
    rig.engine->config_set("presence_interval_s", 0.05);
    rig.engine->config_set("presence_offline_after_misses", 2);
    rig.engine->config_set("subnet", block + "0/24");
    sim::DashConfig c;
    c.address = block + "20";
    c.settings["device"] = "Kart 20";
    std::string error;
    dash = simulator.add_dash(c, &error);
    ASSERT_TRUE(dash) << error;
  }
  void TearDown() override { rig.engine->stop_presence(); }

  PresenceEventCallback recorder() {
    return [this](PresenceChange change, const std::string& ip, const DiscoveryRecord& r) {
      // Other tests' simulated dashes may sit in the same loopback block and answer the
      // heartbeat too: only this fixture's dash is recorded.
      if (ip != block + "20") return;
      std::lock_guard lock(m);
      events.push_back(std::string(presence_change_word(change)) + " " + ip + " " + r.device_name);
      cv.notify_all();
    };
  }
  bool await_events(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return events.size() >= n; });
  }

  sim::Simulator simulator;
  test::EngineRig rig{Timings{}.scaled(0.02)};
  sim::SimDash* dash = nullptr;
  std::string block;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
};

TEST_F(PresenceSim, DashComesOnlineAndGoesOffline) {
  auto monitor = rig.engine->start_presence(recorder());
  ASSERT_TRUE(monitor);
  EXPECT_DOUBLE_EQ(monitor->interval_s, 0.05);
  ASSERT_TRUE(await_events(2));
  const std::string ip = block + "20";
  EXPECT_TRUE(monitor->is_online(ip));

  dash->stop();  // switched off
  ASSERT_TRUE(await_events(3));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(events, (std::vector<std::string>{"first_seen " + ip + " Kart 20",
                                                "online " + ip + " Kart 20",
                                                "offline " + ip + " Kart 20"}));
  }
  EXPECT_FALSE(monitor->is_online(ip));
  const auto offline = rig.log->named("presence.offline");
  EXPECT_EQ(std::count(offline.begin(), offline.end(), "presence.offline @" + ip + " name=Kart 20"),
            1);
}

TEST_F(PresenceSim, StartAndStopFollowTheConfiguration) {
  rig.engine->config_set("setup_devices", Json::array({{{"ip", block + "20"}}}));
  std::vector<std::pair<bool, std::string>> availability;
  auto first = rig.engine->start_presence(
      recorder(), [&availability](bool ok, const std::string& why) { availability.emplace_back(ok, why); });
  ASSERT_TRUE(first);
  EXPECT_EQ(availability, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
  EXPECT_EQ(rig.engine->start_presence(recorder()), first);  // the running one
  ASSERT_TRUE(rig.engine->udp_service());
  // While presence runs, sweeps share its socket instead of binding a second one.
  EXPECT_EQ(rig.engine->udp_sweep({block + "20"}, 1.0).size(), 1u);

  rig.engine->stop_presence();
  EXPECT_FALSE(rig.engine->udp_service());
  EXPECT_FALSE(rig.engine->presence_monitor());
  // Its own socket again, now that the service released port 36002.
  EXPECT_EQ(rig.engine->udp_sweep({block + "20"}, 0.2).size(), 1u);

  rig.engine->config_set("enable_presence_heartbeat", false);
  EXPECT_FALSE(rig.engine->start_presence(recorder()));
  rig.engine->config_set("enable_presence_heartbeat", true);
  rig.engine->config_set("enable_udp_discovery", false);
  EXPECT_FALSE(rig.engine->start_presence(recorder()));
  EXPECT_EQ(rig.log->named("presence.disabled").size(), 2u);
  EXPECT_FALSE(rig.engine->udp_service());
}

// The heartbeat hears a forger inside the subnet answering its probes with the Setup dash's
// MAC, and another outside it sending that reply unasked all the time. While the dash answers
// at its address neither moves the record (the window's and auto mode's first-seen handling
// below); when the dash really moves, the heartbeat's answer from its new address does.
TEST_F(PresenceSim, ForgedRepliesNeverMoveTheSetupRecord) {
  const std::string home_ip = block + "20", forger_ip = block + "77", stranger_ip = "127.0.199.6";
  const std::string local = block + "1";
  const auto m6 = dash->mac();
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m6[0], m6[1], m6[2], m6[3],
                m6[4], m6[5]);
  rig.engine->config_set("setup_devices",
                         Json::array({{{"ip", home_ip}, {"mac", mac}, {"device_name", "Kart 20"}}}));
  sim::DashConfig inside;
  inside.address = forger_ip;
  inside.mac = m6;
  sim::SimDash* forger = simulator.add_dash(inside);
  ASSERT_TRUE(forger);
  sim::DashConfig outside;
  outside.address = stranger_ip;
  outside.mac = m6;
  outside.faults.no_udp_answer = true;
  outside.faults.udp_unsolicited_to = local;
  ASSERT_TRUE(simulator.add_dash(outside));

  std::set<std::string> heard;
  LivePresence live(LivePresence::Hooks{{}, {}, {}, [&] { return std::vector<std::string>{home_ip}; }},
                    rig.engine.get());
  auto on_event = [&](PresenceChange change, const std::string& ip, const DiscoveryRecord& r) {
    live.presence_event(change, ip, r, std::nullopt);
    std::lock_guard lock(m);
    heard.insert(ip);
    cv.notify_all();
  };
  struct StopFirst {  // the heartbeat's callback uses `live`: it stops before `live` goes
    MychronDownloader& engine;
    ~StopFirst() { engine.stop_presence(); }
  } stop_first{*rig.engine};
  auto setup_ip = [&] { return rig.engine->config_get("setup_devices")[0]["ip"].get<std::string>(); };
  auto await_heard = [&](const std::string& ip) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return heard.count(ip) > 0; });
  };
  ASSERT_TRUE(rig.engine->start_presence(on_event));

  ASSERT_TRUE(await_heard(forger_ip));
  ASSERT_TRUE(await_heard(home_ip));
  EXPECT_EQ(setup_ip(), home_ip);
  EXPECT_EQ(rig.log->named("device.ip_change_ambiguous"),
            std::vector<std::string>{"device.ip_change_ambiguous @" + forger_ip +
                                     " name=Kart 20 count=1 reason=old_ip_still_live via=mac"});
  {
    std::lock_guard lock(m);
    EXPECT_EQ(heard.count(stranger_ip), 0u) << "an unasked reply from a stranger is not heard";
  }

  forger->stop();
  ASSERT_TRUE(dash->move_to(block + "21"));
  ASSERT_TRUE(await_heard(block + "21"));
  EXPECT_EQ(setup_ip(), block + "21");
  EXPECT_EQ(rig.log->named("device.ip_changed").size(), 1u);
}

}  // namespace
}  // namespace zek
