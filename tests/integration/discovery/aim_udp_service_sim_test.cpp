// The discovery service over real sockets against simulated dashes on loopback. The service's
// sockets bind a loopback address of this test's own, so parallel test runs never share a port.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "engine/discovery/aim_udp_service.h"
#include "platform/udp_socket.h"
#include "sim/simulator.h"
#include "tests/unit/discovery/discovery_rig.h"

namespace zek {
namespace {

using namespace std::chrono_literals;

// ctest runs every case as its own process, in parallel: each case gets its own /24.
std::string service_block_for_this_test() {
  // Every case in this file needs an entry here with a number of its own: at() throws for a name
  // that is missing, and two cases sharing a number would share addresses when run in parallel.
  static const std::map<std::string, int> blocks = {
      {"CollectsEveryDashFromPort36002", 61},
      {"SilentDashIsMissingAfterTheWindow", 62},
      {"PortHeldByAnotherSocketFallsBackToSharedAndReturns", 63},
      {"RaceStudioRunningKeepsThePortFree", 64}};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return "127.0." + std::to_string(blocks.at(name)) + ".";
}

// The service that make_service() builds holds lambdas that capture this fixture, so it must not
// outlive it; each case keeps it in a local variable, which is destroyed before the members below.
// offset and rs3 are atomic, so a case can change them while the service reads them from another
// thread.
class AimUdpServiceSim : public ::testing::Test {
 protected:
  // Starts three dashes at .10, .11 and .12 of the block, named after their last number, so
  // addresses[1] in CollectsEveryDashFromPort36002 ends in .11 and belongs to "Kart 11". The
  // service itself uses .1.
  void SetUp() override {
    block = service_block_for_this_test();
    local = block + "1";
    for (int i = 0; i < 3; ++i) {
      addresses.push_back(block + std::to_string(10 + i));
      sim::DashConfig c;
      c.address = addresses.back();
      c.settings["device"] = "Kart " + std::to_string(10 + i);
      c.model = "MYC5";
      std::string error;
      ASSERT_TRUE(simulator.add_dash(c, &error)) << error;
    }
  }

  // The clock and the Race Studio check are read through lambdas at each call, so a later change
  // to offset or rs3 reaches a service that already exists. With an hour as the supervision
  // interval, a case that wants a supervision step calls supervise_once() itself.
  std::unique_ptr<AimUdpService> make_service() {
    AimUdpService::Options o;
    o.socket_factory = [this] { return make_discovery_socket(local); };
    o.clock = [this] { return monotonic_seconds() + offset.load(); };
    o.rs3_running = [this] { return rs3.load(); };
    o.supervise_s = 3600;
    o.socket_timeout_s = 0.05;
    return std::make_unique<AimUdpService>(rig.engine->conn_log(), rig.engine->registry(), o);
  }

  sim::Simulator simulator;
  test::EngineRig rig;
  std::atomic<double> offset{0};
  std::atomic<bool> rs3{false};
  std::string block, local;
  std::vector<std::string> addresses;
};

TEST_F(AimUdpServiceSim, CollectsEveryDashFromPort36002) {
  auto service = make_service();
  service->start();
  ASSERT_EQ(service->port_mode(), UdpPortMode::main);
  auto start = std::chrono::steady_clock::now();
  auto got = service->collect(addresses, 10.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // returns as soon as all answered
  ASSERT_EQ(got.size(), 3u);
  auto* dash = simulator.find(addresses[1]);
  const auto& r = got.at(addresses[1]);
  EXPECT_EQ(r.ip, addresses[1]);
  EXPECT_EQ(r.device_name, "Kart 11");
  EXPECT_EQ(r.model, "MYC5");
  EXPECT_EQ(r.full_id, dash->identity());
  // Six pairs of hex digits, five colons and the terminating zero make 18.
  char mac[18];
  auto m = dash->mac();
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  EXPECT_EQ(r.mac, mac);
  EXPECT_EQ(rig.engine->registry().udp_identities().size(), 3u);
}

TEST_F(AimUdpServiceSim, SilentDashIsMissingAfterTheWindow) {
  auto faults = simulator.find(addresses[2])->faults();
  faults.no_udp_answer = true;
  simulator.find(addresses[2])->set_faults(faults);
  auto service = make_service();
  service->start();
  auto got = service->collect(addresses, 0.4);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_FALSE(got.count(addresses[2]));
}

TEST_F(AimUdpServiceSim, PortHeldByAnotherSocketFallsBackToSharedAndReturns) {
  int err = 0;
  // Bound before the service starts, so that its first attempt at the port fails.
  auto holder = platform::UdpSocket::bind(local, AIM_DISCOVERY_PORT, {}, &err);
  ASSERT_TRUE(holder) << err;
  auto service = make_service();
  service->start();
  EXPECT_EQ(service->port_mode(), UdpPortMode::shared);
  EXPECT_EQ(service->collect(addresses, 10.0).size(), 3u);  // dashes answer the asking port

  // The port has to be free before supervise_once() runs, or the service could not bind it. Adding
  // 30 to the offset lets 30 seconds pass on the service's clock without a wait.
  holder.reset();
  offset = offset + 30.0;
  service->supervise_once();
  EXPECT_EQ(service->port_mode(), UdpPortMode::main);
  EXPECT_EQ(service->collect(addresses, 10.0).size(), 3u);
  service->stop();
  auto lines = rig.log->lines();
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 matches only at the start of the line, so whatever follows the prefix is
  // left unchecked.
  EXPECT_EQ(lines[0].rfind("udp.bind_failed port=36002 error=Address already in use", 0), 0u);
  EXPECT_EQ(lines[1].rfind("udp.shared_port port=", 0), 0u);
  EXPECT_EQ(lines[1].find("port=0 "), std::string::npos);  // the real ephemeral port
  EXPECT_EQ(lines[2], "udp.bind_ok port=36002");
}

TEST_F(AimUdpServiceSim, RaceStudioRunningKeepsThePortFree) {
  // Set before start(), where the service picks its port mode.
  rs3 = true;
  auto service = make_service();
  service->start();
  EXPECT_EQ(service->port_mode(), UdpPortMode::shared);
  // 36002 on our address stays bindable for Race Studio 3.
  int err = 0;
  // The socket is a temporary, closed again by the end of this statement, so it no longer holds
  // the port when collect() runs.
  EXPECT_TRUE(platform::UdpSocket::bind(local, AIM_DISCOVERY_PORT, {}, &err)) << err;
  EXPECT_EQ(service->collect(addresses, 10.0).size(), 3u);
}

}  // namespace
}  // namespace zek
