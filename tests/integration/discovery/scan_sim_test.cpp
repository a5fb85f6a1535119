// The full scan, quick ping and rescue sweep against simulated dashes and a simulated lap
// timer, each on its own loopback address.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "engine/discovery/aim_udp_service.h"
#include "platform/tcp_socket.h"
#include "sim/laptimer.h"
#include "sim/mdns_responder.h"
#include "sim/simulator.h"
#include "tests/unit/discovery/discovery_rig.h"
#include "unigo/unipro_downloader.h"

namespace zek {

// The sweep lock is private: a test holds it to stand in for a sweep already running.
struct MychronDownloaderTestAccess {
  static std::mutex& sweep_lock(MychronDownloader& engine) { return engine.sweep_lock_; }
  static unigo::MdnsSocketFactory& mdns_socket_factory(MychronDownloader& engine) {
    return engine.mdns_socket_factory_;
  }
};
namespace {

// ctest runs every case as its own process, in parallel: each case gets its own /24.
std::string scan_block_for_this_test() {
  static const std::map<std::string, int> blocks = {
      {"FindsUdpTcpAndLapTimerAndRecordsSilentPort", 161},
      {"CachedAddressesAreProbedFirst", 162},
      {"GivesWayToARunningSweep", 163},
      {"BusyAddressesAreNeverConnected", 164},
      {"ReturnsAsSoonAsEveryDashAnsweredUdp", 165},
      {"FallsBackToStcpAndHttpAndTypesALapTimer", 166},
      {"RefindsAMovedSetupDashByMac", 167},
      {"LapTimerHeardOverMdnsIsConfirmed", 168},
      {"RestrictedScanKeepsAnswerOrderWithoutStateUpdate", 169},
      {"SilentAddressCostsOneProbeTimeout", 170},
      {"DashThatAlsoAnswersHttpIsFoundAsMychron", 171},
      {"ForgedRepliesNeverMoveASetupDashThatStillAnswers", 172},
      {"MdnsAnswersFromOutsideTheSubnetAreNeverProbed", 173}};
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return "127.0." + std::to_string(blocks.at(name)) + ".";
}

// The text is upper-case hex with colons, 17 characters and a terminating zero. The rescue test
// stores it as a setup device's MAC, which the sweep then has to match against the dash's reply.
std::string mac_text(const std::array<std::uint8_t, 6>& mac) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return buf;
}

using Strings = std::vector<std::string>;

class ScanSim : public ::testing::Test {
 protected:
  void SetUp() override {
    block = scan_block_for_this_test();
    local = block + "1";
    auto& e = *rig.engine;
    e.set_udp_socket_factory([this] { return make_discovery_socket(local); });
    e.config_set("subnet", block + "0/24");
    e.config_set("scan_timeout", 0.6);
    e.config_set("enable_mdns_discovery", false);
  }
  sim::SimDash* dash(int host, bool udp = true, sim::DashFaults faults = {}) {
    sim::DashConfig c;
    c.address = block + std::to_string(host);
    c.udp = udp;
    c.faults = faults;
    std::string error;
    sim::SimDash* d = simulator.add_dash(c, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }
  sim::SimLapTimer& laptimer(int host) {
    sim::SimLapTimerConfig c;
    c.ip = block + std::to_string(host);
    c.http_port = 0;
    unit = std::make_unique<sim::SimLapTimer>(c);
    EXPECT_TRUE(unit->start());
    rig.engine->set_unigo_driver(std::make_shared<const unigo::UnigoDriver>(
        unigo::opener_with_port(unit->http_port()), rig.engine->timings().unigo));
    return *unit;
  }
  Strings found_of(const std::vector<MychronDevice>& devices) {
    Strings out;
    for (const auto& d : devices) out.push_back(d.ip + " " + std::string(device_kind_word(d.kind)));
    return out;
  }
  Strings config_list(const char* key) {
    Strings out;
    for (const auto& v : rig.engine->config_get(key)) out.push_back(v.get<std::string>());
    return out;
  }

  sim::Simulator simulator;
  std::unique_ptr<sim::SimLapTimer> unit;
  test::EngineRig rig{probe_timings()};
  std::string block, local;

 private:
  // Scaled down, except the per-address probes: under a loaded CI machine a lap timer's HTTP
  // reply can take longer than a tenth of the product's limit, and the address would be missed.
  static Timings probe_timings() {
    // The probe limit is set after scaling, otherwise it would be cut to a tenth as well. 0.6 s
    // equals the scan_timeout that SetUp configures.
    Timings t = Timings{}.scaled(0.1);
    t.scan_unigo_probe_max_s = 0.6;
    return t;
  }
};

TEST_F(ScanSim, FindsUdpTcpAndLapTimerAndRecordsSilentPort) {
  sim::SimDash* udp_dash = dash(21);
  sim::SimDash* tcp_dash = dash(20, /*udp=*/false);
  sim::DashFaults silent;
  silent.silent = true;
  silent.banner = "RS3";
  silent.no_udp_answer = true;
  dash(40, true, silent);
  laptimer(30);
  test::ConsoleText console;

  const auto devices = rig.engine->scan_network();

  // Ordered by address text, each typed by what it answered.
  EXPECT_EQ(found_of(devices), (Strings{block + "20 mychron", block + "21 mychron",
                                        block + "30 unigo"}));
  EXPECT_EQ(found_of(rig.engine->found_devices()), found_of(devices));
  // A dash that answered UDP is not probed over TCP at all.
  EXPECT_EQ(udp_dash->record().connections, 0);
  // The dash notes a handshake just after sending its answer, so the scan may be back first.
  EXPECT_TRUE(tcp_dash->wait_until([](const auto& r) { return r.handshakes_answered >= 1; },
                                   std::chrono::seconds(2)));
  EXPECT_TRUE(rig.engine->registry().udp_identity(block + "21").has_value());
  // Port open but no STCP: the reply it gave, and what it says unasked.
  const auto open = rig.engine->port_open_ips();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].first, block + "40");
  EXPECT_EQ(to_string(open[0].second), "RS3");
  const auto banners = rig.engine->passive_banners();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0], std::make_pair(block + "40", to_bytes("RS3")));
  EXPECT_EQ(rig.log->named("probe.port_open_no_stcp"),
            Strings{"probe.port_open_no_stcp @" + block + "40 resp_len=3"});
  auto found_lines = rig.log->named("probe.found");  // probes finish in any order
  std::sort(found_lines.begin(), found_lines.end());
  EXPECT_EQ(found_lines, (Strings{"probe.found @" + block + "20 type=mychron",
                                  "probe.found @" + block + "30 type=unigo"}));

  const std::string text = console.text();
  EXPECT_NE(text.find(success("Found Mychron at " + block + "21 (Kart 1) [UDP]")), std::string::npos);
  EXPECT_NE(text.find(success("Found UNIGO at " + block + "30!")), std::string::npos);
  EXPECT_NE(text.find("Scanning 254 addresses (254 at once)..."), std::string::npos);
  EXPECT_NE(text.find(info("Scan complete. Found 3 device(s).")), std::string::npos);
  EXPECT_NE(text.find("(253/253 IPs)"), std::string::npos);  // only the TCP phase probes
  EXPECT_EQ(text.find("(254/254 IPs)"), std::string::npos);

  // Remembered for the next run.
  EXPECT_EQ(config_list("cached_device_ips"), (Strings{block + "20", block + "21", block + "30"}));
  EXPECT_EQ(rig.engine->config_get("cached_device_types").size(), 3u);
}

TEST_F(ScanSim, CachedAddressesAreProbedFirst) {
  dash(10, false);
  dash(200, false);
  rig.engine->config_set("probes_in_flight", 1);
  rig.engine->config_set("cached_device_ips", Strings{block + "200", "10.9.9.9"});
  rig.engine->config_set("known_ips", Strings{block + "250"});
  const auto devices = rig.engine->scan_network(std::nullopt, /*update_state=*/false);
  EXPECT_EQ(found_of(devices), (Strings{block + "10 mychron", block + "200 mychron"}));
  EXPECT_EQ(rig.log->named("probe.found"),
            (Strings{"probe.found @" + block + "200 type=mychron",
                     "probe.found @" + block + "10 type=mychron"}));
  // update_state false: neither the found list nor the cached addresses change.
  EXPECT_TRUE(rig.engine->found_devices().empty());
  EXPECT_EQ(config_list("cached_device_ips"), (Strings{block + "200", "10.9.9.9"}));
}

TEST_F(ScanSim, GivesWayToARunningSweep) {
  sim::SimDash* d = dash(10, false);
  // The lock is held until the end of the test, so the scan finds it taken for its whole run.
  std::unique_lock held(MychronDownloaderTestAccess::sweep_lock(*rig.engine));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(rig.engine->scan_network(std::nullopt, true, std::nullopt, /*skip_if_busy=*/true)
                  .empty());
  // 200 ms is well under the 0.6 s scan_timeout, so a scan that waited for the lock or for a
  // silent address would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_EQ(rig.log->named("scan.skip_busy"), Strings{"scan.skip_busy"});
  EXPECT_EQ(d->record().connections, 0);
}

TEST_F(ScanSim, BusyAddressesAreNeverConnected) {
  sim::SimDash* d = dash(10, false);
  const std::string ip = block + "10";
  rig.engine->mark_busy(ip);
  EXPECT_TRUE(rig.engine->scan_network(std::nullopt, true, Strings{ip}).empty());
  EXPECT_TRUE(rig.engine->quick_ping({ip}).empty());
  EXPECT_FALSE(rig.engine->probe_mychron(ip, 0.3));
  EXPECT_EQ(d->record().connections, 0);
  EXPECT_EQ(rig.log->named("probe.skip_active_download"),
            Strings(2, "probe.skip_active_download @" + ip));
  EXPECT_EQ(rig.log->named("ping.skip_active_download"),
            Strings{"ping.skip_active_download @" + ip});
  rig.engine->clear_busy(ip);
  EXPECT_EQ(rig.engine->quick_ping({ip}), Strings{ip});
}

TEST_F(ScanSim, RestrictedScanKeepsAnswerOrderWithoutStateUpdate) {
  dash(10, false);
  sim::SimDash* udp_dash = dash(50);
  rig.engine->config_set("cached_device_ips", Strings{});
  // UDP answers come first whatever the list order.
  const auto devices =
      rig.engine->scan_network(std::nullopt, true, Strings{block + "10", block + "77", block + "50"});
  EXPECT_EQ(found_of(devices), (Strings{block + "50 mychron", block + "10 mychron"}));
  EXPECT_EQ(udp_dash->record().connections, 0);
  // update_state is true in this call, so the cached list does change. It is kept in address
  // order, .10 before .50, while the returned devices have .50 first because it answered UDP.
  EXPECT_EQ(config_list("cached_device_ips"), (Strings{block + "10", block + "50"}));
  // probed=3 counts the whole list passed in, including .77 where nobody answers and .50 which
  // needed no TCP probe.
  EXPECT_EQ(rig.log->named("scan.done"), Strings{"scan.done found=2 probed=3"});
}

TEST_F(ScanSim, ReturnsAsSoonAsEveryDashAnsweredUdp) {
  Strings ips;
  std::vector<sim::SimDash*> dashes;
  for (int i = 0; i < 10; ++i) {
    dashes.push_back(dash(10 + i));
    ips.push_back(block + std::to_string(10 + i));
  }
  Timings t = rig.engine->timings();
  t.quick_ping_udp_min_s = 10.0;  // a ping that waited out its window fails
  rig.engine->set_timings(t);
  const auto t0 = std::chrono::steady_clock::now();
  auto answered = rig.engine->quick_ping(ips);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  // Replies arrive in any order, so they are sorted before the comparison. ips needs no sorting,
  // because 10 to 19 have the same number of digits and are already in text order.
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, ips);
  for (auto* d : dashes) EXPECT_EQ(d->record().connections, 0);
  // A dash in the missed field means that no requested address failed to answer.
  EXPECT_EQ(rig.log->named("ping.done"),
            Strings{"ping.done responding=10 requested=10 missed=-"});
}

TEST_F(ScanSim, FallsBackToStcpAndHttpAndTypesALapTimer) {
  dash(10, false);
  sim::SimDash* typed_as_unigo = dash(11);
  laptimer(30);
  const std::string dash_ip = block + "10", unit_ip = block + "30", odd_ip = block + "11";
  // The kind is set before the ping, because it decides which probes the address gets. A real dash
  // listens there and would answer UDP if it were asked.
  rig.engine->registry().set_kind(odd_ip, DeviceKind::unigo);

  const auto answered = rig.engine->quick_ping({dash_ip, unit_ip, odd_ip, block + "99"});

  EXPECT_EQ(std::set<std::string>(answered.begin(), answered.end()),
            (std::set<std::string>{dash_ip, unit_ip}));
  EXPECT_EQ(rig.engine->registry().kind(unit_ip), DeviceKind::unigo);
  // An address typed as a lap timer gets no UDP probe, only HTTP (which a dash does not speak).
  EXPECT_EQ(typed_as_unigo->record().udp_probes, 0);
  // Results are logged in the order of the request, whichever address answers first. The dash at
  // .10 responds but stays type=?, since the ping does not record a kind for it, while the lap
  // timer is typed as unigo.
  EXPECT_EQ(rig.log->named("ping.result"),
            (Strings{"ping.result @" + dash_ip + " ok=True type=?",
                     "ping.result @" + unit_ip + " ok=True type=unigo",
                     "ping.result @" + odd_ip + " ok=False type=unigo",
                     "ping.result @" + block + "99 ok=False type=?"}));
  EXPECT_EQ(rig.log->named("ping.done"),
            Strings{"ping.done responding=2 requested=4 missed=" + odd_ip + "," + block + "99"});
}

TEST_F(ScanSim, RefindsAMovedSetupDashByMac) {
  sim::SimDash* d = dash(42);
  const std::string mac = mac_text(d->mac());
  // The saved entry points to .7, where nothing listens, while the dash with that MAC is at .42.
  // The MAC is what ties the two together, and the sweep rewrites the saved ip from .7 to .42.
  rig.engine->config_set("setup_devices",
                         MychronDownloader::Json::array({{{"ip", block + "7"},
                                                          {"mac", mac},
                                                          {"device_name", "Kart 1"}}}));
  const auto replies = rig.engine->rescue_scan_for_moved_devices();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies.begin()->first, block + "42");
  EXPECT_EQ(rig.engine->config_get("setup_devices")[0]["ip"], block + "42");
  EXPECT_EQ(d->record().connections, 0);  // UDP only
  EXPECT_EQ(rig.log->named("rescue.done"),
            Strings{"rescue.done replied=1 recovered=1 method=udp"});

  rig.engine->config_set("enable_udp_discovery", false);
  // With UDP turned off the rescue has no other method to fall back on, so it returns nothing but
  // still logs a line with the reason. back() picks that line, as the first run's line is also in
  // the log.
  EXPECT_TRUE(rig.engine->rescue_scan_for_moved_devices().empty());
  EXPECT_EQ(rig.log->named("rescue.done").back(),
            "rescue.done replied=0 recovered=0 method=udp reason=disabled_by_config");
}

// Anyone on the network can send a discovery reply carrying a Setup dash's MAC (the dash
// puts it in every reply): one host inside the subnet answers our probes with it, one outside
// sends it unasked all the time. Neither moves the record while the dash answers where it is;
// once the dash really moves, the sweep follows it despite the one still sending.
TEST_F(ScanSim, ForgedRepliesNeverMoveASetupDashThatStillAnswers) {
  sim::SimDash* real = dash(42);
  const std::string mac = mac_text(real->mac());
  sim::DashConfig inside;
  inside.address = block + "77";
  inside.mac = real->mac();
  sim::SimDash* answering_forger = simulator.add_dash(inside);
  ASSERT_TRUE(answering_forger);
  sim::DashConfig outside;
  outside.address = "127.0.199.5";
  outside.mac = real->mac();
  outside.faults.no_udp_answer = true;
  outside.faults.udp_unsolicited_to = local;
  ASSERT_TRUE(simulator.add_dash(outside));
  // A second Setup dash is away, so the scan's rescue sweep runs.
  rig.engine->config_set("setup_devices",
                         MychronDownloader::Json::array(
                             {{{"ip", block + "42"}, {"mac", mac}, {"device_name", "Kart 1"}},
                              {{"ip", block + "9"}, {"mac", "02:00:00:00:00:09"}}}));
  auto setup_ip = [&] { return rig.engine->config_get("setup_devices")[0]["ip"]; };

  const auto replies = rig.engine->rescue_scan_for_moved_devices();
  EXPECT_EQ(replies.count("127.0.199.5"), 0u) << "an unasked reply is not an answer";
  EXPECT_EQ(replies.count(block + "77"), 1u);
  EXPECT_EQ(setup_ip(), block + "42");
  // The same through a sweep of the subnet and a quick ping of the forger's address.
  rig.engine->scan_network(std::nullopt, /*update_state=*/false);
  rig.engine->quick_ping({block + "77"});
  EXPECT_EQ(setup_ip(), block + "42");
  EXPECT_TRUE(rig.log->named("device.ip_changed").empty());
  EXPECT_FALSE(rig.log->named("device.ip_change_ambiguous").empty());
  EXPECT_FALSE(rig.engine->registry().udp_identity("127.0.199.5").has_value());
  EXPECT_EQ(real->record().handshakes_answered, 0) << "the liveness check only connects";

  // The dash moves for real; the forger inside the subnet is gone, the outside one carries on.
  answering_forger->stop();
  ASSERT_TRUE(real->move_to(block + "43"));
  rig.engine->rescue_scan_for_moved_devices();
  EXPECT_EQ(setup_ip(), block + "43");
  EXPECT_EQ(rig.log->named("device.ip_changed"),
            Strings{"device.ip_changed @" + block + "43 old_ip=" + block + "42 new_ip=" + block +
                    "43 name=Kart 1 via=mac"});
}

TEST_F(ScanSim, LapTimerHeardOverMdnsIsConfirmed) {
  // The unit sits inside the subnet but past the 1022 addresses its sweep covers (blocks
  // 127.0.176 to 127.0.179, where no other test serves): only its mDNS answer brings it in.
  // An answer from outside the subnet would not count.
  const std::string unit_ip = "127.0.180.30";
  sim::SimLapTimerConfig c;
  c.ip = unit_ip;
  c.http_port = 0;
  sim::SimLapTimer outside(c);
  ASSERT_TRUE(outside.start());
  sim::SimMdnsResponderConfig m;
  m.answer_ip = unit_ip;
  m.interface_ip = "127.0.0.1";
  m.http_port = outside.http_port();
  sim::SimMdnsResponder responder(m);
  if (!responder.start()) GTEST_SKIP() << "cannot listen on UDP 5353 on loopback here";
  auto& e = *rig.engine;
  e.set_unigo_driver(std::make_shared<const unigo::UnigoDriver>(
      unigo::opener_with_port(outside.http_port()), e.timings().unigo));
  e.config_set("enable_mdns_discovery", true);
  Timings t = e.timings();
  t.scan_mdns_listen_s = 1.0;
  t.scan_mdns_wait_s = 5.0;
  e.set_timings(t);
  auto queries = std::make_shared<NetworkQueries>(NetworkQueries::system());
  // The laptop's own address on the subnet: the mDNS query goes out through it.
  queries->route_source = [](const std::string&) { return std::optional<std::string>("127.0.176.1"); };
  e.set_network_queries(queries);
  test::ConsoleText console;

  const auto devices = e.scan_network("127.0.176.0/21");

  if (responder.queries().empty()) GTEST_SKIP() << "loopback multicast is not delivered here";
  EXPECT_EQ(found_of(devices), Strings{unit_ip + " unigo"});
  EXPECT_EQ(rig.log->named("probe.found"), Strings{"probe.found @" + unit_ip + " type=unigo-mdns"});
  EXPECT_NE(console.text().find(success("Found UNIGO at " + unit_ip + " [mDNS]")),
            std::string::npos);
}

// An mDNS socket on which every receive brings one lap-timer answer from the next sender.
class AnsweringMdnsSocket : public unigo::MdnsSocket {
 public:
  explicit AnsweringMdnsSocket(std::vector<std::string> senders) : senders_(std::move(senders)) {}
  void allow_reuse() override {}
  bool bind_any(std::uint16_t) override { return true; }
  bool join_group(const std::string&, const std::string&) override { return true; }
  bool set_multicast_interface(const std::string&) override { return true; }
  bool send_to(ByteView, const std::string&, std::uint16_t) override { return true; }
  Received receive(std::uint8_t* buffer, std::size_t max, std::chrono::milliseconds wait) override {
    if (next_ >= senders_.size()) {
      std::this_thread::sleep_for(wait);
      return {Received::Status::timeout, 0, {}};
    }
    std::string answer(12, '\0');
    answer[2] = '\x84';
    answer[7] = 1;
    answer += "\x0eunigo-one-0001";
    const std::size_t n = std::min(max, answer.size());
    std::copy(answer.begin(), answer.begin() + static_cast<long>(n), buffer);
    return {Received::Status::datagram, n, senders_[next_++]};
  }

 private:
  std::vector<std::string> senders_;
  std::size_t next_ = 0;
};

// Lap-timer answers from 30 addresses outside the swept subnet and from 40 inside it, where
// nothing answers HTTP: none outside is ever asked, and the candidates inside are capped and
// confirmed all at once rather than one after the other.
TEST_F(ScanSim, MdnsAnswersFromOutsideTheSubnetAreNeverProbed) {
  std::vector<std::string> senders;
  for (int i = 1; i <= 70; ++i)
    senders.push_back(i % 7 < 3 ? "10.66.0." + std::to_string(i) : block + std::to_string(100 + i));
  auto& e = *rig.engine;
  e.config_set("enable_mdns_discovery", true);
  MychronDownloaderTestAccess::mdns_socket_factory(e) = [senders] {
    return std::make_unique<AnsweringMdnsSocket>(senders);
  };
  Timings t = e.timings();
  t.scan_mdns_confirm_s = 0.9;  // apart from the sweep's own HTTP probes (0.6 s)
  e.set_timings(t);
  std::mutex m;
  std::condition_variable cv;
  std::set<std::string> asked_outside;
  int confirms = 0, in_flight = 0, most_in_flight = 0;
  e.set_unigo_driver(std::make_shared<const unigo::UnigoDriver>(
      [&](const std::string& url, double timeout_s) -> std::unique_ptr<unigo::HttpResponse> {
        std::unique_lock lock(m);
        if (url.find("10.66.0.") != std::string::npos) asked_outside.insert(url);
        if (timeout_s == 0.9) {
          ++confirms;
          most_in_flight = std::max(most_in_flight, ++in_flight);
          cv.notify_all();
          // Held until a second confirmation runs beside this one (or a while has passed).
          cv.wait_for(lock, std::chrono::seconds(2), [&] { return most_in_flight >= 2; });
          --in_flight;
        }
        throw unigo::UnigoError("connection refused");
      },
      e.timings().unigo));

  const auto devices = e.scan_network();

  EXPECT_TRUE(devices.empty());
  std::lock_guard lock(m);
  EXPECT_TRUE(asked_outside.empty()) << *asked_outside.begin();
  EXPECT_EQ(confirms, static_cast<int>(unigo::MDNS_MAX_CANDIDATES));
  EXPECT_GE(most_in_flight, 2) << "the candidates were confirmed one after the other";
}

TEST_F(ScanSim, SilentAddressCostsOneProbeTimeout) {
  // Port 2000 takes the connection, sends its banner and never answers the handshake; port 80
  // takes the connection and never answers the request. Each probe waits out its timeout.
  sim::DashFaults silent;
  silent.silent = true;
  silent.banner = "RS3";
  silent.no_udp_answer = true;
  dash(40, false, silent);
  const std::string ip = block + "40";
  auto http = platform::TcpListener::listen(ip, 0);
  ASSERT_TRUE(http);
  std::atomic<int> http_probes{0};
  rig.engine->set_unigo_driver(std::make_shared<const unigo::UnigoDriver>(
      [&, inner = unigo::opener_with_port(http->port())](const std::string& url, double t) {
        ++http_probes;
        return inner(url, t);
      },
      rig.engine->timings().unigo));
  rig.engine->config_set("scan_timeout", 1.0);
  Timings t = rig.engine->timings();
  t.scan_unigo_probe_max_s = 1.0;
  rig.engine->set_timings(t);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(rig.engine->probe_ip(ip).has_value());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  EXPECT_EQ(http_probes.load(), 1);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 1.7) << "the two probes ran one after the other";
  // The STCP probe's findings are the same as when it ran alone.
  ASSERT_EQ(rig.engine->port_open_ips().size(), 1u);
  EXPECT_EQ(rig.engine->passive_banners().size(), 1u);
  EXPECT_TRUE(rig.log->named("probe.found").empty());
}

TEST_F(ScanSim, DashThatAlsoAnswersHttpIsFoundAsMychron) {
  sim::SimDash* d = dash(20, false);
  // Both devices share the address .20: the dash answers the STCP handshake, and the lap timer
  // answers HTTP on the port the system gave it. The engine gets a yes from each probe and has to
  // settle on one type.
  sim::SimLapTimer& both = laptimer(20);
  const std::string ip = block + "20";
  test::ConsoleText console;

  const auto devices = rig.engine->scan_network(std::nullopt, false, Strings{ip});

  EXPECT_EQ(found_of(devices), Strings{ip + " mychron"});
  // The registry learns the kind even though the scan ran with update_state false.
  EXPECT_EQ(rig.engine->registry().kind(ip), DeviceKind::mychron);
  EXPECT_EQ(rig.log->named("probe.found"), Strings{"probe.found @" + ip + " type=mychron"});
  EXPECT_NE(console.text().find(success("Found Mychron at " + ip + "!")), std::string::npos);
  // Both probes went out; the lap timer's yes did not count.
  EXPECT_TRUE(d->wait_until([](const auto& r) { return r.handshakes_answered >= 1; },
                            std::chrono::seconds(2)));
  EXPECT_EQ(both.requests().size(), 1u);
}

}  // namespace
}  // namespace zek
