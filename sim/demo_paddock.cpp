/*
 * Puts together the demo's simulated devices and the temporary folder that holds its state. The
 * start method adds the dashes one by one and then the lap timer to one simulator, recording a
 * device entry and a session count only after each has been accepted. A failure returns at once
 * and leaves the devices added so far, with their entries, in place. The state folder works
 * through process-wide environment variables, so it has to be made before other code looks up HOME
 * or APPDATA.
 */
#include "sim/demo_paddock.h"

#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/process_env.h"

namespace zek::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDrivers[DemoPaddock::kMaxDashes] = {
    "Luca", "Marco", "Sofia", "Elena", "Giulia", "Paolo", "Anna", "Dario", "Franco", "Irene"};
constexpr std::uint64_t kSessionBytes = 64 * 1024;
constexpr const char* kLapTimerAddress = "127.0.3.200";
constexpr const char* kLapTimerDriver = "Nina";

std::string dash_address(int index) { return "127.0.3." + std::to_string(10 + index); }

}  // namespace

bool DemoPaddock::start(int dashes, int sessions_per_dash, std::string* error) {
  for (int i = 0; i < dashes; ++i) {
    DashConfig cfg;
    cfg.address = dash_address(i);
    const std::string driver = kDrivers[i % kMaxDashes];
    const std::string name = "Kart " + std::to_string(i + 1);
    cfg.settings = {{"device", name}, {"pilota", driver}};
    // Distinct seeds: every kart has its own laps and dates.
    cfg.sessions = make_sessions(sessions_per_dash, kSessionBytes, 1 + i);
    std::string reason;
    if (!simulator_.add_dash(cfg, &reason)) {
      if (error) *error = "Cannot start a simulated dash on " + cfg.address + ": " + reason;
      return false;
    }
    devices_.push_back({cfg.address, driver, name, DemoDevice::Kind::dash});
    sessions_ += static_cast<std::size_t>(sessions_per_dash);
  }

  SimLapTimerConfig timer;
  timer.ip = kLapTimerAddress;
  timer.http_port = 0;  // any free port: port 80 needs privileges nobody should grant a demo
  UnigoNameParts parts;
  parts.driver = kLapTimerDriver;
  // On the dashes' newest day, between their sessions: one day of the paddock.
  parts.date = "240628";
  parts.time = "1540";
  parts.track = "Lonato";
  // Laps are in tenths of a millisecond: 615000 is 61.5 seconds.
  timer.files.push_back(make_lap_timer_session(parts, {615000, 600123, 598765}));
  const std::size_t timer_sessions = timer.files.size();
  lap_timer_ = simulator_.add_laptimer(timer);
  if (!lap_timer_) {
    if (error) *error = "Cannot start the simulated lap timer on " + timer.ip;
    return false;
  }
  devices_.push_back({timer.ip, kLapTimerDriver, "UNIGO ONE", DemoDevice::Kind::lap_timer});
  sessions_ += timer_sessions;
  return true;
}

std::uint16_t DemoPaddock::lap_timer_http_port() const {
  // Zero until start() has got as far as the lap timer.
  return lap_timer_ ? lap_timer_->http_port() : 0;
}

DemoStateFolder::DemoStateFolder() {
  std::random_device rd;
  for (int i = 0; i < 100 && path_.empty(); ++i) {
    auto dir = fs::temp_directory_path() / ("zek-demo-" + std::to_string(rd()));
    std::error_code ec;
    // False for a name that already exists, so the loop draws another number. path_ is therefore
    // only ever a folder created here, which matters because the destructor deletes it whole.
    if (fs::create_directory(dir, ec)) path_ = dir;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary state folder");
  platform::set_process_env("HOME", path_.string());
  platform::set_process_env("APPDATA", path_.string());
}

DemoStateFolder::~DemoStateFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace zek::sim
