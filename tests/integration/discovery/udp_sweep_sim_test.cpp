// The engine's UDP sweep against simulated dashes: on a socket of its own, through the
// running service, and when the port cannot be had.
#include <gtest/gtest.h>

#include "engine/discovery/aim_udp_service.h"
#include "platform/udp_socket.h"
#include "sim/simulator.h"
#include "tests/unit/discovery/discovery_rig.h"

namespace zek {
namespace {

// ctest runs every case as its own process, in parallel: each case gets its own /24.
std::string sweep_block_for_this_test() {
  // The table is keyed by the bare test name and read with at(), which throws std::out_of_range
  // for a name it lacks. A new or renamed case therefore needs an entry here, with a number no
  // other case uses.
  static const std::map<std::string, int> blocks = {
      {"OffByConfigurationSendsNothing", 71},
      {"OwnSocketGathersReplies", 72},
      {"OwnBindRefusedWarnsOncePerEngine", 73},
      {"GoesThroughTheRunningService", 74},
      {"UnavailableServiceWarnsOnce", 75}};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The trailing dot stays so that callers append only the host: "127.0.72." plus "20" gives
  // 127.0.72.20.
  return "127.0." + std::to_string(blocks.at(name)) + ".";
}

class UdpSweepSim : public ::testing::Test {
 protected:
  void SetUp() override {
    block = sweep_block_for_this_test();
    local = block + "1";
    for (int i = 0; i < 2; ++i) {
      sim::DashConfig c;
      c.address = block + std::to_string(20 + i);
      addresses.push_back(c.address);
      std::string error;
      ASSERT_TRUE(simulator.add_dash(c, &error)) << error;
    }
    // The lambda reads `local` when the engine asks for a socket, not now. Binding to this case's
    // own address keeps its port 36002 apart from that of cases running in parallel.
    rig.engine->set_udp_socket_factory([this] { return make_discovery_socket(local); });
  }
  // Sums what the simulated dashes themselves counted, so a zero shows that nothing reached them,
  // which an empty sweep result alone would not.
  int probes_received() {
    int n = 0;
    for (auto& d : simulator.dashes()) n += d->record().udp_probes;
    return n;
  }

  // Members are destroyed in reverse order, so the engine in `rig` goes before the dashes it talks
  // to.
  sim::Simulator simulator;
  test::EngineRig rig{Timings{}.scaled(0.2)};
  std::string block, local;
  std::vector<std::string> addresses;
};

TEST_F(UdpSweepSim, OffByConfigurationSendsNothing) {
  rig.engine->config_set("enable_udp_discovery", false);
  EXPECT_TRUE(rig.engine->udp_sweep(addresses).empty());
  EXPECT_TRUE(rig.engine->udp_sweep({}).empty());
  EXPECT_EQ(probes_received(), 0);
}

TEST_F(UdpSweepSim, OwnSocketGathersReplies) {
  auto silent = addresses;
  silent.push_back(block + "99");  // nobody there
  // Three addresses go in and two entries come out: the silent one is absent from the map rather
  // than present with an empty record.
  auto got = rig.engine->udp_sweep(silent, 0.3);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at(addresses[0]).ip, addresses[0]);
  EXPECT_EQ(got.at(addresses[1]).device_name, "Kart 1");
}

TEST_F(UdpSweepSim, OwnBindRefusedWarnsOncePerEngine) {
  int err = 0;
  // `holder` must stay alive through both sweeps, since it is what occupies the port.
  auto holder = platform::UdpSocket::bind(local, AIM_DISCOVERY_PORT, {}, &err);
  ASSERT_TRUE(holder) << err;
  test::ConsoleText console;
  EXPECT_TRUE(rig.engine->udp_sweep(addresses, 0.2).empty());
  EXPECT_TRUE(rig.engine->udp_sweep(addresses, 0.2).empty());
  // Comparing the whole console text also proves that the second sweep printed nothing more.
  EXPECT_EQ(console.text(),
            "   " + warning("UDP/36002 bind failed (Address already in use); skipping UDP "
                            "discovery. Original Mychron 5 may not be detected. Close Race "
                            "Studio 3 (or any other instance of this app) to enable.") + "\n");
  // Only the console warning is limited to one; the log gets an entry for each refused sweep.
  EXPECT_EQ(rig.log->named("udp.bind_failed"),
            std::vector<std::string>(2, "udp.bind_failed port=36002 error=Address already in use"));
}

TEST_F(UdpSweepSim, GoesThroughTheRunningService) {
  AimUdpService::Options o;
  o.socket_factory = [this] { return make_discovery_socket(local); };
  // A fixed answer keeps the result independent of what runs on the test machine.
  o.rs3_running = [] { return false; };
  auto service = std::make_shared<AimUdpService>(rig.engine->conn_log(), rig.engine->registry(), o);
  service->start();
  rig.engine->set_udp_service(service);
  // The service holds 36002 on our address: a second socket of ours could not have it.
  auto got = rig.engine->udp_sweep(addresses, 5.0);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(rig.log->named("udp.bind_failed").empty());
  // The engine lets go of the service before it stops, so no sweep can be routed to a stopped one.
  rig.engine->set_udp_service(nullptr);
  service->stop();
}

TEST_F(UdpSweepSim, UnavailableServiceWarnsOnce) {
  AimUdpService::Options o;
  // A null socket stands for a port that cannot be had, without occupying a real one.
  o.socket_factory = [] { return nullptr; };
  o.rs3_running = [] { return false; };
  o.supervise_s = 3600;
  auto service = std::make_shared<AimUdpService>(rig.engine->conn_log(), rig.engine->registry(), o);
  service->start();
  rig.engine->set_udp_service(service);
  test::ConsoleText console;
  EXPECT_TRUE(rig.engine->udp_sweep(addresses).empty());
  EXPECT_TRUE(rig.engine->udp_sweep(addresses).empty());
  EXPECT_EQ(console.text(),
            "   " + warning("UDP/36002 bind failed (port in use); skipping UDP discovery. "
                            "Original Mychron 5 may not be detected. Close Race Studio 3 (or "
                            "any other instance of this app) to enable.") + "\n");
  auto failed = rig.log->named("udp.bind_failed");  // the service's own refusal comes first
  // The exact text ends in via=sweep, so the service's own entry is not counted: two sweeps, two
  // matches.
  EXPECT_EQ(std::count(failed.begin(), failed.end(),
                       "udp.bind_failed port=36002 error=held by another program via=sweep"),
            2);
  EXPECT_EQ(probes_received(), 0);
  rig.engine->set_udp_service(nullptr);
}

}  // namespace
}  // namespace zek
