// A sweep where nobody answers, as on a paddock Wi-Fi: in a network namespace of the test
// program's own, addresses routed to an adapter with nothing behind it take the connection
// attempt and never answer, so every probe waits out its time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/discovery/family_probes.h"
#include "tests/support/private_network.h"
#include "tests/unit/discovery/discovery_rig.h"
#include "unigo/unigo_driver.h"

namespace zek {
namespace {

// A /24 past the private network's own /29, reached through its adapter: silent.
constexpr const char* kSilentSubnet = "10.78.5.0/24";
std::string silent_host(int n) { return "10.78.5." + std::to_string(n); }

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

class SweepNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    ZEK_NEEDS_PRIVATE_NETWORK();
    if (std::system("ip addr show dev d0 | grep -q 10.78.0.1/16 || "
                    "ip addr add 10.78.0.1/16 dev d0 2>/dev/null") != 0)
      GTEST_SKIP() << "could not route a silent subnet through the namespace's adapter";
    auto& e = *rig.engine;
    e.config_set("subnet", kSilentSubnet);
    e.config_set("enable_udp_discovery", false);
    e.config_set("enable_mdns_discovery", false);
  }
  test::EngineRig rig;
};

TEST_F(SweepNetns, EverySilentAddressIsInFlightAtOnce) {
  FamilyProbeLimits limits;
  limits.timeout_s = limits.http_s = limits.banner_s = 0.5;
  limits.driver = std::make_shared<const unigo::UnigoDriver>();  // over the network, port 80
  Prober prober(254, {});
  int finished = 0, answered = 0, port_open = 0;
  for (int host = 1; host <= 254; ++host) {
    prober.add(sweep_address_probe(silent_host(host), limits, [&](const SweepProbeOutcome& o) {
      ++finished;
      answered += o.found ? 1 : 0;
      port_open += o.stcp.port_open ? 1 : 0;
    }));
  }
  EXPECT_TRUE(prober.run());
  EXPECT_EQ(prober.peak_in_flight(), 254u);
  EXPECT_EQ(finished, 254);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(port_open, 0);
}

TEST_F(SweepNetns, CancelEndsTheSweepWithEverySocketClosed) {
  auto& e = *rig.engine;
  e.config_set("scan_timeout", 30.0);  // the sweep would wait that long for each silent address
  test::ConsoleText console;
  const std::size_t before = open_descriptors();
  std::atomic<bool> returned{false};
  std::vector<MychronDevice> devices{MychronDevice("x")};
  std::thread sweep([&] {
    devices = e.scan_network(std::nullopt, /*update_state=*/false);
    returned = true;
  });
  // Each address holds its STCP and its HTTP connection while it waits.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (open_descriptors() < before + 2 * 254 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(open_descriptors(), before + 2 * 254);
  e.cancel_scan();
  const auto cancelled_at = std::chrono::steady_clock::now();
  sweep.join();
  EXPECT_TRUE(returned);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(10))
      << "the sweep waited for its probes' time limits";
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_NE(console.text().find("Scanning 254 addresses (254 at once)..."), std::string::npos);
}

}  // namespace
}  // namespace zek
