#pragma once

// A scenario file for zek-dashsim (and tests): which simulated devices to start, with their
// names, sessions and faults. JSON, every key optional; unknown keys are errors so that a
// misspelt fault never silently does nothing.
//
// {
//   "dashes": [
//     { "address": "127.0.1.10", "generation": 9,
//       "settings": { "device": "Kart 7", "pilota": "Ann" },
//       "sessions": [ { "size": 2000000, "venue_type": "Race", "stream": "truncated" } ],
//       "generate_sessions": { "count": 5, "size": 1500000 },
//       "faults": { "drop_after_bytes": 100000, "echo_only_layout": "legacy" } } ],
//   "laptimers": [
//     { "ip": "127.0.1.100", "http_port": 8080, "mdns": true, "host_label": "unigo-one-0001",
//       "sessions": [ { "track": "North Loop", "driver": "Ann", "laps_ms": [61234, 60987] } ] } ]
//   (a lap timer's session may give "listed_size", what its file list says instead of the
//   file's size, and "filler_bytes" of other records after its lap summary; its "faults" are fields of SimLapTimerFaults, by name)
// }

#include <optional>
#include <string>
#include <vector>

#include "sim/laptimer.h"
#include "sim/mdns_responder.h"
#include "sim/sim_dash.h"

namespace zek::sim {

// A lap timer and, unless "mdns": false, its mDNS responder (address and HTTP port are
// filled in from the timer when it starts).
struct ScenarioLapTimer {
  SimLapTimerConfig timer;
  std::optional<SimMdnsResponderConfig> mdns = SimMdnsResponderConfig{};
};

struct Scenario {
  std::vector<DashConfig> dashes;
  std::vector<ScenarioLapTimer> laptimers;
};

// Empty with the reason in *error when the text is not a valid scenario.
std::optional<Scenario> parse_scenario(const std::string& json_text, std::string* error);

}  // namespace zek::sim
