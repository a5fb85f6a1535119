// Scenario files: what they turn into, and the mistakes they must refuse.

#include <fstream>
#include <sstream>

#include "sim/scenario.h"
#include "tests/integration/sim/sim_fixture.h"

namespace zek::simtest {
namespace {

// Runs the shipped example end to end: parse, check the minimum counts, strip the fixed addresses,
// start, then talk to the first dash over a real socket. The counts are lower bounds, so the
// example may gain devices without breaking this test.
TEST(Scenario, ShippedExampleStartsEveryDevice) {
  std::ifstream in(std::string(ZEK_SOURCE_DIR) + "/sim/scenarios/paddock.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto scenario = sim::parse_scenario(text.str(), &error);
  ASSERT_TRUE(scenario) << error;
  ASSERT_GE(scenario->dashes.size(), 2u);
  ASSERT_GE(scenario->laptimers.size(), 1u);
  // Started on free addresses and ports so the test never collides with anything.
  for (auto& d : scenario->dashes) d.address.clear();
  for (auto& l : scenario->laptimers) {
    l.timer.http_port = 0;
    l.timer.ip = "127.0.0.1";
    l.mdns.reset();  // the lap-timer tests cover the responder
  }
  sim::Simulator sim;
  ASSERT_TRUE(sim.start(*scenario, &error)) << error;
  EXPECT_EQ(sim.dashes().size(), scenario->dashes.size());
  // The addresses were cleared above, so the one in use has to be asked from the running dash.
  // RawClient then connects to its default port 2000.
  RawClient c(sim.dash(0)->address());
  // handshake_ok only checks that 28 bytes come back, as many as the request's own 12 + 8 + 8.
  EXPECT_TRUE(c.handshake_ok());
}

TEST(Scenario, FieldsReachTheDashConfig) {
  std::string error;
  auto s = sim::parse_scenario(R"({"dashes": [{
      "address": "127.0.1.10", "generation": 25, "dead_window_s": 0.5, "handshake_split_ms": 40,
      "settings": {"device": "K7", "pilota": "Ann"}, "mac": "00:1A:2B:3C:4D:5E",
      "sessions": [{"size": 70000, "venue_type": "Race", "stream": "truncated"}],
      "generate_sessions": {"count": 2, "size": 1000},
      "faults": {"echo_only_layout": "rs3", "drop_after_bytes": 5, "latency_ms": 7}}]})",
                                &error);
  ASSERT_TRUE(s) << error;
  const sim::DashConfig& d = s->dashes.at(0);
  EXPECT_EQ(d.generation, 25);
  // JSON seconds become a duration: 0.5 s equals 500 ms, while the split and latency fields are
  // already in milliseconds.
  EXPECT_EQ(d.dead_window, 500ms);
  EXPECT_EQ(d.handshake_split, 40ms);
  EXPECT_EQ(d.settings.at("device"), "K7");
  EXPECT_EQ(d.mac, (std::array<std::uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
  // One session listed by hand plus a generate_sessions count of 2 makes 3; the listed one keeps
  // index 0, which the next check relies on.
  ASSERT_EQ(d.sessions.size(), 3u);
  EXPECT_EQ(d.sessions[0].stream, sim::StreamKind::truncated);
  EXPECT_EQ(d.faults.echo_only_layout, sim::InfoLayout::rs3);
  EXPECT_EQ(d.faults.drop_after_bytes, 5u);
  EXPECT_EQ(d.faults.latency_per_frame, 7ms);
}

TEST(Scenario, RefusesWhatItCannotMean) {
  for (const char* text : {
           R"({"dashes": [{"fautls": {}}]})",                      // misspelt key
           R"({"dashes": [{"faults": {"drop_after": 5}}]})",       // unknown fault
           R"({"dashes": [{"sessions": [{"stream": "broken"}]}]})",
           R"({"dashes": [{"generation": "nine"}]})",
           R"({"dashes": [{"mac": "00:11"}]})",
           R"({"dashes": [{"serial": "12-34"}]})",
           R"({"dashes": {}})",
           R"({"laptimers": [{"faults": {"slow": true}}]})",
           R"({"laptimers": [{"mdns": "yes"}]})",
           R"({"dashes": [)",
       }) {
    // Fresh for each text, so a message left by an earlier case cannot pass the non-empty check
    // below.
    std::string error;
    EXPECT_FALSE(sim::parse_scenario(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace zek::simtest
