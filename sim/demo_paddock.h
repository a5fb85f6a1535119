#pragma once

// The built-in demo's paddock: a few simulated MyChron dashes and one UNIGO ONE lap timer on
// 127.0.3.x, shared by `zek-cli demo` and `zek --demo`, and the throw-away state folder the
// demo runs in. It hands back plain data (addresses, names, kinds, the lap timer's port); each
// front end turns that into its own configuration and engine wiring.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace zek::sim {

// One entry of the Setup list the paddock implies.
struct DemoDevice {
  enum class Kind { dash, lap_timer };
  std::string address;
  std::string driver_name;
  std::string device_name;
  Kind kind = Kind::dash;
};

class DemoPaddock {
 public:
  static constexpr int kMaxDashes = 10;
  static constexpr int kMaxSessionsPerDash = 50;
  // The names the demo files its sessions under.
  static constexpr const char* kSessionName = "Practice";
  static constexpr const char* kChampionship = "Demo Cup";
  static constexpr const char* kRound = "1";  // filed as "Round 1"
  // Auto mode's interval in the demo; the setting counts minutes.
  static constexpr double kAutoIntervalMinutes = 1.0;

  DemoPaddock() = default;
  DemoPaddock(const DemoPaddock&) = delete;
  DemoPaddock& operator=(const DemoPaddock&) = delete;

  // Starts `dashes` dashes (1..kMaxDashes) with `sessions_per_dash` sessions each, then the
  // lap timer. False at the first device that cannot listen, with the line to show in *error.
  bool start(int dashes, int sessions_per_dash, std::string* error = nullptr);

  // Dashes first, in address order, then the lap timer.
  const std::vector<DemoDevice>& devices() const { return devices_; }
  // The lap timer serves HTTP on a free port of its address: the engine must be told which.
  std::uint16_t lap_timer_http_port() const;
  // Every session of every device: what one complete download of the paddock files.
  std::size_t session_count() const { return sessions_; }

 private:
  Simulator simulator_;
  std::vector<DemoDevice> devices_;
  SimLapTimer* lap_timer_ = nullptr;
  std::size_t sessions_ = 0;
};

// A fresh folder in the system's temporary folder that HOME and APPDATA point at for the rest
// of the process, so the demo's configuration, history, logs and instance lock never meet the
// user's own. Removed with everything in it on destruction. Throws when no folder can be made.
class DemoStateFolder {
 public:
  DemoStateFolder();
  ~DemoStateFolder();
  DemoStateFolder(const DemoStateFolder&) = delete;
  DemoStateFolder& operator=(const DemoStateFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zek::sim
