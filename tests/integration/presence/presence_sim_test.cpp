// The engine's presence monitor against simulated dashes on loopback, over real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>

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
                                                    {"StartAndStopFollowTheConfiguration", 182}};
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
  EXPECT_EQ(rig.engine->_udp_sweep({block + "20"}, 1.0).size(), 1u);

  rig.engine->stop_presence();
  EXPECT_FALSE(rig.engine->udp_service());
  EXPECT_FALSE(rig.engine->presence_monitor());
  // Its own socket again, now that the service released port 36002.
  EXPECT_EQ(rig.engine->_udp_sweep({block + "20"}, 0.2).size(), 1u);

  rig.engine->config_set("enable_presence_heartbeat", false);
  EXPECT_FALSE(rig.engine->start_presence(recorder()));
  rig.engine->config_set("enable_presence_heartbeat", true);
  rig.engine->config_set("enable_udp_discovery", false);
  EXPECT_FALSE(rig.engine->start_presence(recorder()));
  EXPECT_EQ(rig.log->named("presence.disabled").size(), 2u);
  EXPECT_FALSE(rig.engine->udp_service());
}

}  // namespace
}  // namespace zek
