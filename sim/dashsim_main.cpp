// zek-dashsim: simulated MyChron dashes and UNIGO ONE lap timers on loopback addresses,
// from a scenario file or from flags, served until Ctrl-C / SIGTERM.

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/stop_signal.h"
#include "sim/scenario.h"
#include "sim/simulator.h"

namespace {

// Both names are fetched with at(), which throws when the key is absent, so a dash's settings must
// hold "device" and "pilota".
void print_dash(const zek::sim::SimDash& dash) {
  const auto settings = dash.settings();
  std::cout << "dash      " << dash.address() << ":" << dash.port() << "  udp/36002  "
            << dash.identity() << "  device \"" << settings.at("device") << "\"  driver \""
            << settings.at("pilota") << "\"  " << dash.sessions().size() << " sessions"
            << std::endl;
}

void print_laptimer(const zek::sim::SimLapTimer& timer) {
  std::cout << "laptimer  " << timer.ip() << ":" << timer.http_port() << "  "
            << timer.files().size() << " files" << std::endl;
}

}  // namespace

// Starts the scenario's devices first, then any flag dashes in the same simulator, and blocks
// until a stop signal. Exits with 2 for a scenario that does not parse and 1 for a device that
// cannot start.
int main(int argc, char** argv) {
  // Runs before the simulator starts any device and pairs with wait_for_stop_signal() at the end.
  zek::platform::prepare_stop_signals();

  CLI::App app{"Simulated MyChron dashes and UNIGO ONE lap timers for ZEK"};
  std::string scenario_path;
  // -1 means the flag was not given, which keeps an explicit 0 distinct from the default chosen
  // further down.
  int dashes = -1;
  std::string base = "127.0.1.10";
  int sessions = 3;
  std::uint64_t session_size = 2'000'000;
  app.add_option("--scenario", scenario_path, "JSON scenario file")->check(CLI::ExistingFile);
  app.add_option("--dashes", dashes, "number of dashes started from the flags (default 1 "
                                     "without a scenario, 0 with one)");
  app.add_option("--base", base, "address of the first flag dash; the next take the following");
  app.add_option("--sessions", sessions, "sessions on each flag dash");
  app.add_option("--session-size", session_size, "size in bytes of each .xrz session");
  // The macro returns from main itself on a bad flag or --help, so nothing has been started at
  // that point.
  CLI11_PARSE(app, argc, argv);

  zek::sim::Simulator simulator;
  std::string error;
  if (!scenario_path.empty()) {
    // Binary mode hands the parser the bytes as stored, without newline translation.
    std::ifstream in(scenario_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto scenario = zek::sim::parse_scenario(text.str(), &error);
    if (!scenario) {
      std::cerr << "zek-dashsim: " << scenario_path << ": " << error << std::endl;
      return 2;
    }
    if (!simulator.start(*scenario, &error)) {
      std::cerr << "zek-dashsim: " << error << std::endl;
      return 1;
    }
  }
  // With a scenario, flag dashes appear only when asked for; they are added to the scenario's
  // devices and do not replace them.
  if (dashes < 0) dashes = scenario_path.empty() ? 1 : 0;
  if (dashes > 0 && !simulator.add_dashes(dashes, base, sessions, session_size, &error)) {
    std::cerr << "zek-dashsim: " << error << std::endl;
    return 1;
  }
  // Printed after everything has started, because a lap timer configured with port 0 knows its
  // real port only then.
  for (const auto& d : simulator.dashes()) print_dash(*d);
  for (const auto& t : simulator.laptimers()) print_laptimer(*t);
  for (const auto& w : simulator.warnings()) std::cout << "warning: " << w << std::endl;
  std::cout << "zek-dashsim: " << simulator.dashes().size() + simulator.laptimers().size()
            << " device(s) running; Ctrl-C stops." << std::endl;

  // The main thread has nothing more to do but wait here; the devices are stopped before the
  // closing line is printed.
  zek::platform::wait_for_stop_signal();
  simulator.stop();
  std::cout << "zek-dashsim: stopped." << std::endl;
  return 0;
}
