// The real survey (the system's adapters, the real sweep, the UDP identity) against simulated
// dashes on a private /29: what router recognition setup sees at the track.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "engine/discovery/discovery_socket.h"
#include "engine/discovery/survey.h"
#include "sim/simulator.h"
#include "tests/support/private_network.h"
#include "tests/unit/discovery/discovery_rig.h"

namespace zek {
namespace {

using Net = test::PrivateNetwork;

struct Line {
  std::string step, state, text;
};

class SurveyNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    ZEK_NEEDS_PRIVATE_NETWORK();
    auto& e = *rig.engine;
    // The laptop's own address answers the dashes' UDP replies, as on a real network.
    e.set_udp_socket_factory([] { return make_discovery_socket(Net::OWN); });
    e.config_set("scan_timeout", 0.3);
    e.config_set("enable_mdns_discovery", false);
  }
  sim::SimDash* dash(int host, const std::string& name, bool udp, sim::DashFaults faults = {}) {
    sim::DashConfig c;
    c.address = Net::host(host);
    c.udp = udp;
    c.settings = {{"device", name}, {"pilota", "Driver " + name}};
    c.faults = faults;
    std::string error;
    sim::SimDash* d = simulator.add_dash(c, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }
  SurveyReport survey() {
    return rig.engine->survey_network(
        [this](const std::string& step, const std::string& state, const std::string& text) {
          std::lock_guard lock(m);
          lines.push_back({step, state, text});
        });
  }
  // The last state each step reported, in the order the steps first reported.
  std::vector<std::string> final_states() const {
    std::vector<std::string> order;
    std::map<std::string, std::string> last;
    for (const auto& l : lines) {
      if (!last.count(l.step)) order.push_back(l.step);
      last[l.step] = l.state;
    }
    std::vector<std::string> out;
    for (const auto& s : order) out.push_back(s + ":" + last[s]);
    return out;
  }

  test::EngineRig rig{Timings{}.scaled(0.2)};
  sim::Simulator simulator;
  std::mutex m;
  std::vector<Line> lines;
};

TEST_F(SurveyNetns, FindsEveryDashOnThePrivateSubnetWithItsUdpIdentity) {
  auto* luca = dash(2, "Luca", true);
  dash(3, "Sara", false);  // no UDP: found by its STCP handshake alone
  // Takes TCP 2000 but never answers the handshake (a dash held by Race Studio 3).
  sim::DashFaults held;
  held.no_handshake_reply = true;
  dash(4, "Held", false, held);

  const SurveyReport report = survey();

  std::vector<std::string> found;
  for (const auto& d : report.devices) found.push_back(d.ip + " " + std::string(device_kind_word(d.kind)));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"10.77.0.2 mychron", "10.77.0.3 mychron"}));
  EXPECT_EQ(report.subnets, std::vector<std::string>{Net::SUBNET});
  EXPECT_EQ(report.network.kind, "router");
  EXPECT_EQ(report.network.hosts, 6);
  EXPECT_TRUE(report.error.empty()) << report.error;

  // Only the dash that answered UDP carries an identity; it is the simulator's.
  ASSERT_EQ(report.udp_names.size(), 1u);
  const auto& udp = report.udp_names.at("10.77.0.2");
  EXPECT_EQ(udp.device_name, "Luca");
  EXPECT_FALSE(udp.mac.empty());
  EXPECT_GE(luca->record().udp_replies, 1);

  EXPECT_EQ(report.port_open_ips, std::vector<std::string>{"10.77.0.4"});

  // Every step resolves, in the wizard's order, and the sweep reported its progress over
  // the addresses left after the UDP answers (6 hosts, one answered).
  EXPECT_EQ(final_states(),
            (std::vector<std::string>{"adapters:done", "network:done", "rs3:done", "listen:done",
                                      "sweep:done", "confirm:done", "bluetooth:skip"}));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& l) {
    return l.step == "sweep" && l.state == "run" && l.text.find("/5 addresses \u00b7 ") != std::string::npos;
  }));
  // The connection log holds the same lines the user saw.
  EXPECT_FALSE(rig.log->named("survey.confirm").empty());
}

TEST_F(SurveyNetns, AnEmptySubnetExplainsWhatWasSweptAndWhatToCheck) {
  const SurveyReport report = survey();
  EXPECT_TRUE(report.devices.empty());
  EXPECT_EQ(final_states()[4], "sweep:warn");
  const auto why = zero_found_lines(ZeroFoundFacts{report.rs3_running, report.kept(),
                                                   report.dropped(), report.subnets,
                                                   report.port_open_ips});
  ASSERT_FALSE(why.empty());
  EXPECT_EQ(why[0], "Swept 10.77.0.0/29 \u2014 nothing answered on UDP/36002, port 2000 or HTTP/80.");
}

}  // namespace
}  // namespace zek
