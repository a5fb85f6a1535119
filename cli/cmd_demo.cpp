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
#include <random>

#include "cli/cli_common.h"
#include "collect/auto_stack.h"
#include "engine/mychron_downloader.h"
#include "platform/process_env.h"
#include "sim/simulator.h"
#include "unigo/http_opener.h"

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

fs::path fresh_state_dir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto dir = fs::temp_directory_path() / ("zek-demo-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return dir;
  }
  throw std::runtime_error("cannot make a temporary state folder");
}

int run_demo(const Output& out, int dashes, int sessions_per_dash) {
  const fs::path state = fresh_state_dir();
  platform::set_process_env("HOME", state.string());
  platform::set_process_env("APPDATA", state.string());
  const fs::path downloads = fs::absolute("demo-downloads");

  sim::Simulator simulator;
  Json setup = Json::array();
  const char* drivers[] = {"Luca",  "Marco", "Sofia", "Elena",  "Giulia",
                           "Paolo", "Anna",  "Dario", "Franco", "Irene"};
  for (int i = 0; i < dashes; ++i) {
    sim::DashConfig cfg;
    cfg.address = "127.0.3." + std::to_string(10 + i);
    const std::string driver = drivers[i % 10];
    cfg.settings = {{"device", "Kart " + std::to_string(i + 1)}, {"pilota", driver}};
    cfg.sessions = sim::make_sessions(sessions_per_dash, 64 * 1024, 1 + i);
    std::string error;
    if (!simulator.add_dash(cfg, &error)) {
      out.error("Cannot start a simulated dash on " + cfg.address + ": " + error);
      return EXIT_FAILED;
    }
    setup.push_back({{"ip", cfg.address},
                     {"driver_name", driver},
                     {"device_name", "Kart " + std::to_string(i + 1)},
                     {"device_type", "mychron"}});
  }
  sim::SimLapTimerConfig timer;
  timer.ip = "127.0.3.200";
  timer.http_port = 0;  // any free port: the engine is told which
  sim::UnigoNameParts lt1;
  lt1.driver = "Nina";
  timer.files.push_back(sim::make_lap_timer_session(lt1, {615000, 600123, 598765}));
  sim::SimLapTimer* unit = simulator.add_laptimer(timer);
  if (!unit) {
    out.error("Cannot start the simulated lap timer on " + timer.ip);
    return EXIT_FAILED;
  }
  setup.push_back({{"ip", timer.ip},
                   {"driver_name", "Nina"},
                   {"device_name", "UNIGO ONE"},
                   {"device_type", "unigo"}});

  out.line("ZEK demo: " + std::to_string(dashes) +
           " simulated MyChron dash(es) and one UNIGO ONE "
           "lap timer on loopback; state in " +
           state.string() + ", sessions to " + downloads.string());

  // The output folder is read when the engine starts: the fresh configuration names it.
  {
    const fs::path state_dir = MychronDownloader::_zek_appdata_dir();
    fs::create_directories(state_dir);
    std::ofstream(state_dir / "config.json") << Json{{"output_dir", downloads.string()}}.dump(2);
  }
  int rc = with_engine(out, [&](MychronDownloader& engine) {
    engine.unigo_driver =
        std::make_shared<unigo::UnigoDriver>(unigo::opener_with_port(unit->http_port()));
    engine.config_set("setup_devices", setup);
    engine.config_set("session_name", "Practice");
    engine.config_set("championship", "Demo Cup");
    engine.config_set("round", "Round 1");
    engine.config_set("auto_interval", 60.0);
    engine._save_config();

    auto events = std::make_shared<DemoEvents>(out);
    AutoStack stack(engine, events);
    AutoMode& autom = stack.autom;
    autom.start_auto(false);
    const bool cycled = autom.wait_cycles(1, 120);
    const bool drained = cycled && autom.wait_drained(300);
    autom.stop_auto();
    autom.join();

    auto filed = events->filed();
    out.line("");
    out.line("Filed sessions:");
    for (const auto& [key, path] : filed) out.line("  " + key + "  ->  " + path);
    std::size_t expected = static_cast<std::size_t>(dashes * sessions_per_dash) + 1;
    out.line(std::to_string(filed.size()) + " of " + std::to_string(expected) +
             " session(s) filed under " + downloads.string());
    for (const auto& key : events->failed()) out.error("Not filed: " + key);
    return cycled && drained && filed.size() == expected ? EXIT_OK : EXIT_FAILED;
  });
  std::error_code ec;
  fs::remove_all(state, ec);
  return rc;
}

}  // namespace

void add_demo_command(CLI::App& app, Command& cmd, Output& out) {
  auto* sub = app.add_subcommand("demo", "Run one auto-mode cycle against simulated devices");
  auto dashes = std::make_shared<int>(3);
  auto sessions = std::make_shared<int>(4);
  sub->add_option("--dashes", *dashes, "Simulated dashes (1-10)")->check(CLI::Range(1, 10));
  sub->add_option("--sessions", *sessions, "Sessions per dash")->check(CLI::Range(1, 50));
  sub->callback([&cmd, &out, dashes, sessions] {
    cmd.run = [&out, dashes, sessions] { return run_demo(out, *dashes, *sessions); };
  });
}

}  // namespace zek::cli
