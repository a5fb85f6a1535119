/*
 * Checks how the presence monitor turns replies and silence into first_seen, online, renamed and
 * offline events, and which addresses it probes. Each test builds a Rig, which joins a real
 * AimUdpService and PresenceMonitor over the in-memory network and records what the monitor
 * reports. Some tests call on_reply and evaluate directly to control each step; others call
 * run_round, which judges the previous probe before it sends the next. Replies and failures that
 * pass through the service arrive while the test is running, so the recorded lists are guarded by
 * a mutex and awaited through a condition variable.
 */
#include "engine/discovery/presence_monitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>
#include <atomic>
#include <stdexcept>

#include "engine/store/device_registry.h"
#include "tests/unit/discovery/discovery_rig.h"
#include "tests/unit/discovery/fake_udp.h"

namespace zek {
namespace {

using Events = std::vector<std::string>;  // "kind ip name"

// The recorded events print device_name, so passing another name for the same address is enough to
// stage a rename.
DiscoveryRecord record(const std::string& ip, const std::string& name) {
  DiscoveryRecord r;
  r.ip = ip;
  r.device_name = r.driver_name = name;
  r.model = "MYC5";
  return r;
}

// A network with no adapters at all, so only what a test configures or plans is probed.
NetworkQueries no_adapters() {
  // The host addresses are empty as well, because subnet detection falls back to them when there
  // are no adapters.
  NetworkQueries q;
  q.ipv4_interfaces = [] { return std::vector<RawInterface>{}; };
  q.default_gateways = [] { return std::map<std::string, std::string>{}; };
  q.host_addresses = [] { return std::vector<std::string>{}; };
  q.route_source = [](const std::string&) { return std::optional<std::string>{}; };
  return q;
}

// The monitor on a service over the in-memory network, with a clock the test sets and the
// events it reports recorded in order.
struct Rig {
  // Declared first so that it is destroyed last: the sockets made by its factory keep a reference
  // to it.
  test::FakeNet net;
  // The monitor's narrow inputs, with no engine around them.
  ConfigStore config{"unused-config.json"};
  DeviceRegistry registry;
  std::shared_ptr<test::LineLog> log = std::make_shared<test::LineLog>();
  std::unique_ptr<AimUdpService> service;
  std::unique_ptr<PresenceMonitor> monitor;
  // In seconds, and read by the monitor's clock without a lock, so move it only while no other
  // thread can ask for the time.
  double now = 1000.0;
  bool throw_from_callback = false;
  std::mutex m;
  std::condition_variable cv;
  // This list and availability are guarded by m; go through take() or await() once the service is
  // started.
  Events events;
  std::vector<bool> availability;

  // configure runs before the monitor is built, because the interval and the miss limit are
  // already fixed when construction ends.
  explicit Rig(const std::function<void(ConfigStore&)>& configure = {},
               PresenceMonitor::Planner plan = {}) {
    // Starts from an empty object, so a setting is present only if configure puts it there.
    config.reset(ConfigStore::Json::object());
    if (configure) configure(config);
    AimUdpService::Options o;
    o.socket_factory = net.factory();
    // Keeps a Race Studio that really runs on the test machine from affecting the result.
    o.rs3_running = [] { return false; };
    o.supervise_s = 3600;  // supervision passes only when the test asks
    o.socket_timeout_s = 0.02;
    service = std::make_unique<AimUdpService>(log, registry, o);
    service->on_availability = [this](bool ok, const std::string&) {
      std::lock_guard lock(m);
      availability.push_back(ok);
      cv.notify_all();
    };
    PresenceMonitor::Options mo;
    mo.clock = [this] { return now; };
    mo.queries = no_adapters();
    mo.plan = std::move(plan);
    monitor = std::make_unique<PresenceMonitor>(
        config, log, *service,
        [this](PresenceChange change, const std::string& ip, const DiscoveryRecord& r) {
          {
            std::lock_guard lock(m);
            events.push_back(std::string(presence_change_word(change)) + " " + ip + " " +
                             r.device_name);
            cv.notify_all();
          }
          // Throws only after the event is stored and the lock released, so a test can still see
          // which calls were made.
          if (throw_from_callback) throw std::runtime_error("window gone");
        },
        std::move(mo));
  }
  // The order matters. The monitor refers to the service, so it goes first. The service must then
  // be stopped here, not left to its own destructor: m, cv and availability are declared after it
  // and would already be gone while its availability callback could still use them.
  ~Rig() {
    monitor.reset();
    service->stop();
  }
  // Empties the list as it returns it, so each check sees only what happened since the last one.
  Events take() {
    std::lock_guard lock(m);
    return std::exchange(events, {});
  }
  // The predicate runs with m held, so it must read the fields directly; calling take() from it
  // would lock m twice. Returns false if the condition still fails after five seconds.
  template <class Pred>
  bool await(Pred pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), pred);
  }
};

// A new address is announced as first_seen before online, and a changed name as renamed before
// online, so a listener knows the dash and its current name by the time it is reported present.
// The log must show the same order.
TEST(PresenceMonitor, ReplyEventsComeInTheirOrder) {
  Rig rig;
  auto& mon = *rig.monitor;
  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));
  EXPECT_EQ(rig.take(), (Events{"first_seen 10.0.0.5 Kart 5", "online 10.0.0.5 Kart 5"}));
  EXPECT_TRUE(mon.is_online("10.0.0.5"));
  EXPECT_FALSE(mon.is_online("10.0.0.6"));

  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));  // nothing changed
  EXPECT_TRUE(rig.take().empty());

  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 7"));  // renamed while online
  EXPECT_EQ(rig.take(), (Events{"renamed 10.0.0.5 Kart 7"}));

  for (int i = 0; i < 4; ++i) mon.evaluate();  // seen once, then three misses
  EXPECT_EQ(rig.take(), (Events{"offline 10.0.0.5 Kart 7"}));

  mon.on_reply("10.0.0.5", record("10.0.0.5", "Pit"));  // renamed while offline
  EXPECT_EQ(rig.take(), (Events{"renamed 10.0.0.5 Pit", "online 10.0.0.5 Pit"}));

  EXPECT_EQ(rig.log->lines(),
            (std::vector<std::string>{
                "presence.first_seen @10.0.0.5 name=Kart 5", "presence.online @10.0.0.5 name=Kart 5",
                "presence.renamed @10.0.0.5 name=Kart 7", "presence.offline @10.0.0.5 name=Kart 7",
                "presence.renamed @10.0.0.5 name=Pit", "presence.online @10.0.0.5 name=Pit"}));
}

// The callback throws on each event, yet online still follows first_seen and the offline change is
// still made and logged. An exception from a listener must neither escape the monitor nor cut its
// work short.
TEST(PresenceMonitor, FailingCallbackChangesNothing) {
  Rig rig;
  rig.throw_from_callback = true;
  rig.monitor->on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));
  for (int i = 0; i < 4; ++i) rig.monitor->evaluate();
  EXPECT_EQ(rig.take(), (Events{"first_seen 10.0.0.5 Kart 5", "online 10.0.0.5 Kart 5",
                                "offline 10.0.0.5 Kart 5"}));
  EXPECT_EQ(rig.log->named("presence.offline").size(), 1u);
}

// Rounds against a service whose socket is up: a dash answered the probe of round 1 and then
// went silent. The rounds after it evaluate: 2 (answered), 3, 4, 5 (third miss: offline).
TEST(PresenceMonitor, SilentDashGoesOfflineAtTheFourthRoundOnce) {
  Rig rig;
  rig.service->start();
  auto& mon = *rig.monitor;
  mon.run_round();                                         // round 1 probes
  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));  // its answer
  // Drops the first_seen and online events, so the later checks see only what the silent rounds
  // cause.
  rig.take();
  for (int round = 2; round <= 4; ++round) {
    mon.run_round();
    EXPECT_TRUE(mon.is_online("10.0.0.5")) << "round " << round;
  }
  EXPECT_TRUE(rig.take().empty());
  mon.run_round();  // round 5
  EXPECT_EQ(rig.take(), (Events{"offline 10.0.0.5 Kart 5"}));
  for (int round = 6; round <= 9; ++round) mon.run_round();
  EXPECT_TRUE(rig.take().empty());
  // Rounds 3 to 9 add one miss each, which makes 7: the count goes on past the limit of 3, but
  // offline is reported only when the limit is reached.
  EXPECT_EQ(mon.tracked().at("10.0.0.5").misses, 7);
}

// Four misses come before the last evaluation's, two on each side of a reply. Were they added up,
// the dash would already be offline; only three in a row count, and the final evaluate supplies
// the third.
TEST(PresenceMonitor, AReplyBetweenMissesResetsTheCount) {
  Rig rig;
  auto& mon = *rig.monitor;
  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));
  mon.evaluate();  // consumes the reply
  mon.evaluate();
  mon.evaluate();  // two misses
  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));
  mon.evaluate();  // consumes the reply
  mon.evaluate();
  mon.evaluate();  // two misses again
  EXPECT_TRUE(mon.is_online("10.0.0.5"));
  mon.evaluate();
  EXPECT_FALSE(mon.is_online("10.0.0.5"));
}

TEST(PresenceMonitor, OutageNeitherProbesNorCountsMisses) {
  Rig rig([](ConfigStore& e) {
    // The one configured address makes each working round send exactly one probe, so probes_sent()
    // counts the rounds that really probed.
    e.set("setup_devices", ConfigStore::Json::array({{{"ip", "10.0.0.5"}}}));
  });
  rig.service->start();
  auto& mon = *rig.monitor;
  mon.run_round();
  mon.on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));
  mon.run_round();  // evaluates the answered probe, probes again: a probe is pending
  ASSERT_EQ(rig.net.probes_sent(), 2u);

  rig.net.fail_current_recv();  // the socket breaks
  // The break is noticed outside the test's own thread, so wait for the report before running
  // rounds that must see the socket as down.
  ASSERT_TRUE(rig.await([&] { return !rig.availability.empty() && !rig.availability.back(); }));
  // Five rounds are more than the three misses that would take the dash offline, so a count kept
  // up during the outage would show.
  for (int i = 0; i < 5; ++i) mon.run_round();
  EXPECT_EQ(rig.net.probes_sent(), 2u);
  EXPECT_EQ(mon.tracked().at("10.0.0.5").misses, 0);
  EXPECT_TRUE(mon.is_online("10.0.0.5"));

  // The supervision interval is an hour, so the socket comes back only through this call.
  rig.service->supervise_once();  // the socket is back
  ASSERT_EQ(rig.service->available(), true);
  mon.run_round();  // probes only: the probe from before the outage is not held against it
  EXPECT_EQ(rig.net.probes_sent(), 3u);
  EXPECT_EQ(mon.tracked().at("10.0.0.5").misses, 0);
  // The probe sent by the round just before went unanswered with the socket up, so this one does
  // count.
  mon.run_round();
  EXPECT_EQ(mon.tracked().at("10.0.0.5").misses, 1);
}

// The whole path without a direct on_reply: the round probes the cached address, the simulated
// dash answers, and the service passes the reply to the monitor.
TEST(PresenceMonitor, RepliesThroughTheServiceKeepADashOnline) {
  Rig rig([](ConfigStore& e) {
    e.set("cached_device_ips", ConfigStore::Json::array({"10.0.0.5"}));
  });
  rig.net.add_dash("10.0.0.5", "Kart 5");
  rig.service->start();
  rig.monitor->run_round();
  // Waits for both events, since stopping at the first could take the list before online is added.
  ASSERT_TRUE(rig.await([&] { return rig.events.size() >= 2; }));
  EXPECT_EQ(rig.take(), (Events{"first_seen 10.0.0.5 Kart 5", "online 10.0.0.5 Kart 5"}));
  EXPECT_TRUE(rig.monitor->is_online("10.0.0.5"));
}

TEST(PresenceMonitor, SummaryEveryTwelfthRound) {
  Rig rig([](ConfigStore& e) {
    e.set("cached_device_ips", ConfigStore::Json::array({"10.0.0.5", "10.0.0.6"}));
  });
  rig.service->start();
  rig.monitor->on_reply("10.0.0.5", record("10.0.0.5", "Kart 5"));
  for (int i = 0; i < 11; ++i) rig.monitor->run_round();
  EXPECT_TRUE(rig.log->named("presence.round_summary").empty());
  rig.monitor->run_round();
  EXPECT_EQ(rig.log->named("presence.round_summary"),
            std::vector<std::string>{"presence.round_summary targets=2 tracked=1 online=0"});
}

TEST(PresenceMonitor, TargetsInOrderEachOnceWithPlannedHostsRefreshedEveryMinute) {
  using Json = ConfigStore::Json;
  struct Call {
    std::string subnet;
    std::optional<std::string> own;
    std::vector<std::string> cached;
  };
  std::vector<Call> calls;
  // Stands in for the subnet planner. It records its arguments, so the test can tell a fresh plan
  // from a cached one, and throws for any other subnet as for a malformed setting.
  auto plan = [&calls](const std::string& subnet, const std::optional<std::string>& own,
                       const std::vector<std::string>& cached) {
    calls.push_back({subnet, own, cached});
    if (subnet != "10.0.0.0/24") throw std::invalid_argument("bad subnet");
    return std::vector<std::string>{"10.0.0.4", "10.0.0.3", "10.0.0.9"};
  };
  Rig rig(
      [](ConfigStore& e) {
        // Entries without an address, or that are not objects at all, must be skipped without
        // losing the valid one beside them.
        e.set("setup_devices", Json::array({{{"ip", "10.0.0.1"}}, {{"name", "no address"}},
                                                   "not an object"}));
        e.set("discovered_devices",
                     Json::array({{{"ip", "10.0.0.2"}}, {{"ip", "10.0.0.1"}}, {{"ip", ""}}}));
        e.set("cached_device_ips", Json::array({"10.0.0.3", "", "10.0.0.2"}));
        e.set("subnet", "10.0.0.0/24");
      },
      plan);
  auto& mon = *rig.monitor;
  const std::vector<std::string> expected = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4",
                                             "10.0.0.9"};
  EXPECT_EQ(mon.targets(), expected);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].cached, (std::vector<std::string>{"10.0.0.3", "10.0.0.2"}));

  rig.config.set("subnet", "not-a-subnet");
  rig.now += 59.9;
  EXPECT_EQ(mon.targets(), expected);  // still the cached plan
  EXPECT_EQ(calls.size(), 1u);
  rig.now += 0.1;
  // After 60 seconds the planner is asked again and throws. Its earlier hosts disappear, while the
  // targets from the other three sources remain.
  EXPECT_EQ(mon.targets(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(calls.size(), 2u);  // re-planned; the invalid subnet plans nothing
}

// A network where 5000 addresses answer the heartbeat (a flood, not a paddock): the monitor
// tracks no more than its bound, and neither does the registry the service writes.
TEST(PresenceMonitor, ThousandsOfAnsweringAddressesStayWithinTheBounds) {
  std::vector<std::string> hosts;
  for (int i = 0; i < 5000; ++i)
    hosts.push_back("10.2." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
  Rig rig([](ConfigStore& e) { e.set("subnet", "10.2.0.0/16"); },
          [&hosts](const std::string&, const std::optional<std::string>&,
                   const std::vector<std::string>&) { return hosts; });
  for (const auto& ip : hosts) rig.net.add_dash(ip, "Kart");
  std::atomic<std::size_t> replies{0};
  rig.service->add_reply_listener([&](const std::string&, const DiscoveryRecord&) { ++replies; });
  rig.service->start();
  rig.monitor->run_round();
  // Allows up to ten seconds (1000 waits of 10 ms) for the replies and ends early once all are in.
  for (int i = 0; i < 1000 && replies < hosts.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(replies.load(), hosts.size());
  // Equality, not just an upper limit: the table must fill up to its bound and then take no more.
  EXPECT_EQ(rig.monitor->tracked().size(), PRESENCE_TRACKED_MAX);
  EXPECT_EQ(rig.registry.udp_identities().size(), DeviceRegistry::MAX_ADDRESSES);
}

TEST(PresenceMonitor, SettingsAreClampedWhenRead) {
  struct Case {
    std::optional<double> interval;
    std::optional<int> misses;
    double interval_s;
    int offline_after;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, 5.0, 3},
                                         {0.2, 0, 1.0, 1},
                                         {7.5, 5, 7.5, 5},
                                         {-3, -2, 1.0, 1}}) {
    // A setting is written only when the case has one, so the first case tests the defaults for
    // missing keys. A new Rig per case is needed, since the values are read at construction.
    Rig rig([&c](ConfigStore& e) {
      if (c.interval) e.set("presence_interval_s", *c.interval);
      if (c.misses) e.set("presence_offline_after_misses", *c.misses);
    });
    EXPECT_EQ(rig.monitor->interval_s, c.interval_s);
    EXPECT_EQ(rig.monitor->offline_after, c.offline_after);
  }
}

}  // namespace
}  // namespace zek
