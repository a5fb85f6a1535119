#include "engine/discovery/aim_udp_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/unit/discovery/discovery_rig.h"
#include "tests/unit/discovery/fake_udp.h"

namespace zek {
namespace {

using namespace std::chrono_literals;

// The service with a clock the test moves, Race Studio 3 the test switches, and no
// supervisor passes except those the test runs.
struct Rig {
  // Members are destroyed in reverse order, so the service goes first. It must stay last in the
  // struct, because its sockets, clock and callbacks use the members above it.
  test::FakeNet net;
  test::EngineRig engine;
  std::atomic<double> offset{0};
  std::atomic<bool> rs3{false};
  std::mutex m;
  std::vector<std::pair<bool, std::string>> reports;
  std::unique_ptr<AimUdpService> service;

  Rig() {
    AimUdpService::Options o;
    o.socket_factory = net.factory();
    // Real time still runs and the offset is added on top, so advance() skips the waiting while
    // short timeouts keep working.
    o.clock = [this] { return monotonic_seconds() + offset.load(); };
    o.rs3_running = [this] { return rs3.load(); };
    o.supervise_s = 3600;  // passes only when the test asks
    o.socket_timeout_s = 0.02;
    service = std::make_unique<AimUdpService>(engine.engine->conn_log(), engine.engine->registry(), o);
    // Set before start(), since the first report is made during that call.
    service->on_availability = [this](bool ok, const std::string& reason) {
      std::lock_guard lock(m);
      reports.emplace_back(ok, reason);
    };
  }
  std::vector<std::pair<bool, std::string>> got() {
    // Returns a copy made under the lock, as reports may also come from the receive thread.
    std::lock_guard lock(m);
    return reports;
  }
  // Reading and writing back are two steps, which is fine only while the test thread is the sole
  // writer.
  void advance(double s) { offset = offset + s; }
};

using Reports = std::vector<std::pair<bool, std::string>>;

TEST(AimUdpService, FreePortGivesMainMode) {
  Rig rig;
  rig.service->start();
  rig.service->start();  // idempotent
  EXPECT_EQ(rig.got(), (Reports{{true, ""}}));
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::main);
  EXPECT_EQ(rig.service->available(), true);
  EXPECT_EQ(rig.engine.log->lines(), std::vector<std::string>{"udp.bind_ok port=36002"});
  EXPECT_EQ(rig.net.bound_ports(), std::vector<std::uint16_t>{36002});
}

TEST(AimUdpService, RaceStudioAtStartNeverTouches36002UntilItLeaves) {
  Rig rig;
  rig.rs3 = true;
  EXPECT_EQ(rig.service->available(), std::nullopt);
  rig.service->start();
  EXPECT_EQ(rig.got(), (Reports{{true, "shared"}}));
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::shared);
  EXPECT_EQ(rig.engine.log->lines(), std::vector<std::string>{"udp.shared_port port=50000 why=rs3"});
  rig.advance(100);
  rig.service->supervise_once();
  rig.service->supervise_once();
  EXPECT_EQ(rig.net.bound_ports(), std::vector<std::uint16_t>{0});

  rig.rs3 = false;
  rig.service->supervise_once();  // at once, without waiting for the retry period
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::main);
  EXPECT_EQ(rig.got(), (Reports{{true, "shared"}, {true, ""}}));
  EXPECT_EQ(rig.net.open_sockets(), 1u);
}

TEST(AimUdpService, RaceStudioStartingFreesThePortBeforeOpeningAnother) {
  Rig rig;
  rig.service->start();
  rig.rs3 = true;
  rig.service->supervise_once();
  EXPECT_EQ(rig.net.events(),
            (std::vector<std::string>{"bind 36002", "close 36002", "bind 0"}));
  EXPECT_EQ(rig.got(), (Reports{{true, ""}, {true, "shared"}}));

  // Race Studio 3 leaves but something else grabbed 36002 meanwhile: retried every pass.
  rig.net.hold(36002);
  rig.rs3 = false;
  rig.service->supervise_once();
  rig.service->supervise_once();
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::shared);
  EXPECT_EQ(rig.net.bound_ports(), (std::vector<std::uint16_t>{36002, 0, 36002, 36002}));
}

TEST(AimUdpService, HeldPortIsSharedAndRetriedEveryRetryPeriodLoggingOnce) {
  Rig rig;
  rig.net.hold(36002);
  rig.service->start();
  EXPECT_EQ(rig.got(), (Reports{{true, "shared"}}));
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::shared);
  EXPECT_EQ(rig.engine.log->lines(),
            (std::vector<std::string>{"udp.bind_failed port=36002 error=Address already in use",
                                      "udp.shared_port port=50000 why=in_use"}));

  rig.advance(29.0);
  rig.service->supervise_once();
  EXPECT_EQ(rig.net.bound_ports().size(), 2u);  // not yet
  rig.advance(1.0);
  rig.service->supervise_once();
  rig.advance(30.0);
  rig.service->supervise_once();
  EXPECT_EQ(rig.net.bound_ports(), (std::vector<std::uint16_t>{36002, 0, 36002, 36002}));
  EXPECT_EQ(rig.engine.log->named("udp.bind_failed").size(), 1u);
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::shared);  // carried on all along
  EXPECT_EQ(rig.got().size(), 1u);

  rig.net.release(36002);
  rig.advance(30.0);
  rig.service->supervise_once();
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::main);
  EXPECT_EQ(rig.got(), (Reports{{true, "shared"}, {true, ""}}));
  EXPECT_EQ(rig.engine.log->lines().back(), "udp.bind_ok port=36002");

  // After a success, the next refusal is worth one log line again.
  rig.net.hold(36002);
  rig.rs3 = true;
  rig.service->supervise_once();
  rig.rs3 = false;
  rig.service->supervise_once();
  EXPECT_EQ(rig.engine.log->named("udp.bind_failed").size(), 2u);
}

TEST(AimUdpService, NoSocketAtAllReportsErrorAndRecovers) {
  Rig rig;
  bool fail = true;
  AimUdpService::Options o;
  o.socket_factory = [&]() -> std::unique_ptr<DiscoverySocket> {
    if (fail) return nullptr;
    return std::make_unique<test::FakeSocket>(rig.net);
  };
  o.rs3_running = [] { return false; };
  o.supervise_s = 3600;
  o.socket_timeout_s = 0.02;
  AimUdpService service(rig.engine.engine->conn_log(), rig.engine.engine->registry(), o);
  Reports reports;
  service.on_availability = [&](bool ok, const std::string& r) { reports.emplace_back(ok, r); };
  service.start();
  EXPECT_EQ(reports, (Reports{{false, "error"}}));
  EXPECT_EQ(service.port_mode(), UdpPortMode::none);
  EXPECT_EQ(rig.engine.log->named("udp.socket_error").size(), 1u);
  EXPECT_TRUE(service.collect({"10.0.0.1"}, 5.0).empty());
  EXPECT_FALSE(service.probe({"10.0.0.1"}));
  fail = false;
  service.supervise_once();  // 36002 was tried a moment ago: an ephemeral port for now
  EXPECT_EQ(reports, (Reports{{false, "error"}, {true, "shared"}}));
}

TEST(AimUdpService, ReceiveErrorDropsTheSocketUntilTheNextPass) {
  Rig rig;
  rig.service->start();
  rig.net.fail_current_recv();
  for (int i = 0; i < 500 && rig.got().size() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(rig.got(), (Reports{{true, ""}, {false, "error"}}));
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::none);
  EXPECT_EQ(rig.engine.log->lines().back(), "udp.socket_error error=Network is down");
  rig.service->supervise_once();  // 36002 waits for its retry period; shared meanwhile
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::shared);
  rig.advance(30.0);
  rig.service->supervise_once();
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::main);
  EXPECT_EQ(rig.got(), (Reports{{true, ""}, {false, "error"}, {true, "shared"}, {true, ""}}));
}

TEST(AimUdpService, CollectReturnsOnceEveryAddressAnswered) {
  Rig rig;
  rig.net.add_dash("10.0.0.5", "KART 5");
  rig.net.add_dash("10.0.0.6", "KART 6");
  rig.service->start();
  auto start = std::chrono::steady_clock::now();
  // The 20 s timeout against the 5 s limit shows that the call returns on the last answer and does
  // not sit out its time.
  auto got = rig.service->collect({"10.0.0.5", "10.0.0.6", "10.0.0.5"}, 20.0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at("10.0.0.6").device_name, "KART 6");
  EXPECT_EQ(rig.net.probes_sent(), 2u);  // duplicates probed once
  // A reply is also stored in the engine's registry, so it can be looked up after the collect is
  // over.
  EXPECT_EQ(rig.engine.engine->registry().udp_identity("10.0.0.5")->device_name, "KART 5");
}

// A sweep of a quiet subnet fills the send buffer with probes waiting for ARP: the probes it
// held back go out as it drains, within the window, through the service and through a
// sweep's own socket alike.
TEST(AimUdpService, ProbesAFullSendBufferHeldBackStillGoOutInTheWindow) {
  for (const bool through_service : {true, false}) {
    SCOPED_TRACE(through_service ? "service" : "own socket");
    Rig rig;
    const std::vector<std::string> ips = {"10.0.0.5", "10.0.0.6", "10.0.0.7"};
    for (const auto& ip : ips) rig.net.add_dash(ip, "KART");
    std::map<std::string, DiscoveryRecord> got;
    if (through_service) {
      rig.service->start();
      rig.net.block_sends(2);
      got = rig.service->collect(ips, 2.0);
    } else {
      rig.net.block_sends(2);
      rig.engine.engine->set_udp_socket_factory(rig.net.factory());
      got = rig.engine.engine->udp_sweep(ips, 2.0);
    }
    EXPECT_EQ(got.size(), ips.size());
    EXPECT_EQ(rig.net.probes_sent(), ips.size());
  }
}

TEST(AimUdpService, CollectIgnoresRepliesOlderThanTheCall) {
  Rig rig;
  rig.net.add_dash("10.0.0.7", "OLD");
  rig.service->start();
  ASSERT_EQ(rig.service->collect({"10.0.0.7"}, 20.0).size(), 1u);
  // The dash falls silent and the clock moves on, so the only reply known is older than the next
  // call. Returning it would make a device that is gone look present.
  rig.net.set_answering("10.0.0.7", false);
  rig.advance(1.0);
  EXPECT_TRUE(rig.service->collect({"10.0.0.7"}, 0.15).empty());

  // A cancelled collect returns what it has at once.
  std::atomic<bool> cancel{true};
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(rig.service->collect({"10.0.0.7"}, 20.0, [&] { return cancel.load(); }).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A reply that answers a probe (anyone's: the heartbeat's counts for a collect) is kept and
// heard. One that answers none is kept only from an address already known to hold the dash
// it names; a stranger's never reaches the registry or a listener.
TEST(AimUdpService, RepliesToSomeoneElsesProbeCountAndUnaskedOnesOnlyFromAKnownDash) {
  std::mutex m;
  std::vector<std::string> heard;
  Rig rig;
  rig.net.add_dash("10.0.0.8", "QUIET", false);
  rig.service->add_reply_listener([&](const std::string& ip, const DiscoveryRecord& r) {
    std::lock_guard lock(m);
    heard.push_back(ip + " " + r.device_name);
  });
  rig.service->add_reply_listener([](const std::string&, const DiscoveryRecord&) {
    throw std::runtime_error("faulty consumer");
  });
  auto heard_now = [&] {
    std::lock_guard lock(m);
    return heard;
  };
  using Heard = std::vector<std::string>;
  rig.service->start();
  std::thread late([&] {
    std::this_thread::sleep_for(50ms);
    rig.net.deliver_to_current("10.0.0.99", test::aim_reply("10.0.0.99", "STRANGER"));
    rig.net.deliver_to_current("10.0.0.8", Bytes(100, 0));  // invalid: dropped
    rig.net.deliver_to_current("10.0.0.8", test::aim_reply("10.0.0.1", "QUIET"));
  });
  auto got = rig.service->collect({"10.0.0.8"}, 20.0);
  late.join();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at("10.0.0.8").ip, "10.0.0.1");  // keyed by source, not the inner address
  EXPECT_TRUE(rig.service->answered_probe("10.0.0.8"));
  EXPECT_FALSE(rig.service->answered_probe("10.0.0.99"));
  EXPECT_FALSE(rig.engine.engine->registry().udp_identity("10.0.0.99").has_value());

  // Long after the probe: the same dash's reply still counts as presence, unasked; another
  // MAC from that address does not.
  rig.advance(60);
  rig.net.deliver_to_current("10.0.0.8", test::aim_reply("10.0.0.1", "OTHER MAC", "02"));
  rig.net.deliver_to_current("10.0.0.8", test::aim_reply("10.0.0.1", "QUIET AGAIN"));
  for (int i = 0; i < 500 && heard_now().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  rig.service->stop();  // listeners run on the receive thread: let it finish
  EXPECT_EQ(heard_now(), (Heard{"10.0.0.8 QUIET", "10.0.0.8 QUIET AGAIN"}));
  EXPECT_FALSE(rig.service->answered_probe("10.0.0.8"));
  EXPECT_EQ(rig.engine.engine->registry().udp_identity("10.0.0.8")->device_name, "QUIET AGAIN");
}

TEST(AimUdpService, StopClosesTheSocketAndEndsThreads) {
  Rig rig;
  rig.service->start();
  rig.service->stop();
  EXPECT_EQ(rig.net.open_sockets(), 0u);
  EXPECT_FALSE(rig.service->probe({"10.0.0.1"}));
  // A second stop must do no harm.
  rig.service->stop();
}

TEST(AimUdpService, AvailabilityCallbackFaultsAreSwallowed) {
  Rig rig;
  rig.service->on_availability = [](bool, const std::string&) { throw std::runtime_error("x"); };
  rig.service->start();
  EXPECT_EQ(rig.service->port_mode(), UdpPortMode::main);
}

}  // namespace
}  // namespace zek
