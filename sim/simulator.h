#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/laptimer.h"
#include "sim/mdns_responder.h"
#include "sim/scenario.h"
#include "sim/sim_dash.h"

namespace zek::sim {

// A set of simulated devices (dashes and lap timers), each on its own loopback address. Tests start one in-process;
// zek-dashsim runs one from a scenario. Destroying it stops every device.
class Simulator {
 public:
  Simulator() = default;
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates and starts a dash; nullptr (and the reason in *error) when it cannot listen.
  SimDash* add_dash(DashConfig config, std::string* error = nullptr);
  // n dashes on base, base+1, ... (or on free addresses when base is empty), each with
  // `sessions` sessions of `session_size` bytes.
  bool add_dashes(int n, const std::string& base, int sessions, std::uint64_t session_size,
                  std::string* error = nullptr);

  // Creates and starts a lap timer; nullptr (and the reason) when it cannot listen. With
  // `mdns`, a responder announces it too; a responder that cannot start (port 5353 held
  // without sharing) is reported in warnings() and the timer runs without it.
  SimLapTimer* add_laptimer(SimLapTimerConfig config, std::string* error = nullptr,
                            std::optional<SimMdnsResponderConfig> mdns = std::nullopt);
  // Every device of the scenario; false at the first that cannot start.
  bool start(const Scenario& scenario, std::string* error = nullptr);

  const std::vector<std::unique_ptr<SimDash>>& dashes() const { return dashes_; }
  const std::vector<std::unique_ptr<SimLapTimer>>& laptimers() const { return laptimers_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  SimDash* dash(std::size_t index) const;
  SimDash* find(const std::string& address) const;
  void stop();

 private:
  std::vector<std::unique_ptr<SimDash>> dashes_;
  std::vector<std::unique_ptr<SimLapTimer>> laptimers_;
  std::vector<std::unique_ptr<SimMdnsResponder>> responders_;
  std::vector<std::string> warnings_;
};

// Sessions for a fresh dash: `count` sessions of about `size` bytes, newest first, with
// distinct seeds and plausible dates, laps and best laps.
std::vector<SessionSpec> make_sessions(int count, std::uint64_t size, std::uint64_t seed = 1);

}  // namespace zek::sim
