// zek-cli demo: the product's whole job on simulated devices. Dashes and a lap timer start
// in this process on loopback addresses, the state folder is a throw-away one (HOME and
// APPDATA point at it before the engine starts, so the user's own configuration is never
// touched), sessions go to ./demo-downloads, and one auto-mode cycle runs end to end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "cli/cli_common.h"
#include "collect/auto_stack.h"
#include "collect/config_values.h"
#include "collect/demo_engine.h"
#include "sim/demo_paddock.h"

namespace zek::cli {

namespace {

namespace fs = std::filesystem;

// Prints the cycle's log and remembers where each session was filed.
class DemoEvents : public CollectorEvents {
 public:
  explicit DemoEvents(const Output& out) : out_(out) {}
  void log_line(const std::string& text) override {
    std::lock_guard lock(mutex_);
    out_.line(text);
  }
  void row_changed(const RowUpdate& u) override {
    if (!u.status) return;
    std::lock_guard lock(mutex_);
    if (*u.status == RowState::downloaded && u.saved_to) filed_[u.row_key()] = *u.saved_to;
    if (*u.status == RowState::failed) failed_.push_back(u.row_key());
  }
  std::map<std::string, std::string> filed() {
    std::lock_guard lock(mutex_);
    return filed_;
  }
  std::vector<std::string> failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  const Output& out_;
  std::mutex mutex_;
  std::map<std::string, std::string> filed_;
  std::vector<std::string> failed_;
};

// The family a simulated device stands for.
DeviceKind family_of(const sim::DemoDevice& d) {
  switch (d.kind) {
    case sim::DemoDevice::Kind::dash:
      return DeviceKind::mychron;
    case sim::DemoDevice::Kind::lap_timer:
      return DeviceKind::unigo;
  }
  return DEFAULT_DEVICE_KIND;
}

// The paddock's Setup list in the configuration's words.
Json setup_devices(const sim::DemoPaddock& paddock) {
  Json setup = Json::array();
  for (const auto& d : paddock.devices()) {
    setup.push_back({{"ip", d.address}, {"driver_name", d.driver_name},
                     {"device_name", d.device_name},
                     {"device_type", std::string(descriptor_for(family_of(d)).word)}});
  }
  return setup;
}

int run_demo(const Output& out, int dashes, int sessions_per_dash) {
  const sim::DemoStateFolder state_folder;
  const fs::path& state = state_folder.path();
  const fs::path downloads = fs::absolute("demo-downloads");

  sim::DemoPaddock paddock;
  std::string error;
  if (!paddock.start(dashes, sessions_per_dash, &error)) {
    out.error(error);
    return EXIT_FAILED;
  }

  out.line("ZEK demo: " + std::to_string(dashes) +
           " simulated MyChron dash(es) and one UNIGO ONE "
           "lap timer on loopback; state in " +
           state.string() + ", sessions to " + downloads.string());

  // The output folder is read when the engine starts: the fresh configuration names it.
  write_demo_configuration(downloads);
  int rc = with_engine(out, [&](MychronDownloader& engine) {
    reach_lap_timers_on_port(engine, paddock.lap_timer_http_port());
    seed_config_values(engine, {{"setup_devices", setup_devices(paddock)},
                                {"session_name", sim::DemoPaddock::kSessionName},
                                {"championship", sim::DemoPaddock::kChampionship},
                                {"round", sim::DemoPaddock::kRound},
                                {"auto_interval", sim::DemoPaddock::kAutoIntervalMinutes}});

    auto events = std::make_shared<DemoEvents>(out);
    AutoStack stack(engine, events);
    stack.start_auto();
    const bool cycled = stack.wait_cycles(1, 120);
    const bool drained = cycled && stack.wait_drained(300);
    stack.stop_auto();
    stack.join_auto();

    auto filed = events->filed();
    out.line("");
    out.line("Filed sessions:");
    for (const auto& [key, path] : filed) out.line("  " + key + "  ->  " + path);
    const std::size_t expected = paddock.session_count();
    out.line(std::to_string(filed.size()) + " of " + std::to_string(expected) +
             " session(s) filed under " + downloads.string());
    for (const auto& key : events->failed()) out.error("Not filed: " + key);
    return cycled && drained && filed.size() == expected ? EXIT_OK : EXIT_FAILED;
  });
  return rc;
}

}  // namespace

void add_demo_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("demo", "Run one auto-mode cycle against simulated devices");
  auto dashes = std::make_shared<int>(3);
  auto sessions = std::make_shared<int>(4);
  sub->add_option("--dashes", *dashes, "Simulated dashes (1-10)")
      ->check(CLI::Range(1, sim::DemoPaddock::kMaxDashes));
  sub->add_option("--sessions", *sessions, "Sessions per dash")
      ->check(CLI::Range(1, sim::DemoPaddock::kMaxSessionsPerDash));
  sub->callback([&cmd, &out, dashes, sessions] {
    cmd.run = [&out, dashes, sessions] { return run_demo(out, *dashes, *sessions); };
  });
}

}  // namespace zek::cli
