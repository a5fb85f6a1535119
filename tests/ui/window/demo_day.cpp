/*
 * Sets up a window test against the simulated paddock and drives its download to completion. The
 * written configuration turns network discovery off, and the options carry a callback that gives
 * the engine the paddock's devices directly. The download step then clicks the button and polls
 * the output folder, comparing the files on disk with the paddock's session count.
 */
#include "tests/ui/window/demo_day.h"

#include <chrono>
#include <fstream>

#include <QPushButton>

#include "collect/demo_engine.h"
#include "engine/mychron_downloader.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"

namespace zek::test {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

void write_demo_day_config(const fs::path& state_dir, const fs::path& out) {
  fs::create_directories(state_dir);
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(state_dir / "config.json") << json{{"output_dir", out.string()},
                                                   {"enable_udp_discovery", false},
                                                   {"enable_mdns_discovery", false},
                                                   {"enable_presence_heartbeat", false}}
                                                  .dump(2);
}

GuiOptions demo_day_options(const sim::DemoPaddock& paddock) {
  GuiOptions options = quiet_window();
  const std::uint16_t port = paddock.lap_timer_http_port();
  json setup = json::array();
  for (const auto& d : paddock.devices())
    setup.push_back({{"ip", d.address},
                     {"driver_name", d.driver_name},
                     {"device_name", d.device_name},
                     {"device_type", d.kind == sim::DemoDevice::Kind::lap_timer ? "unigo" : "mychron"}});
  // Port and device list are captured by value because the callback outlives this function's
  // locals.
  options.engine_setup = [port, setup](MychronDownloader& engine) {
    reach_lap_timers_on_port(engine, port);
    engine.config_set("setup_devices", setup);
    engine.config_set("session_name", sim::DemoPaddock::kSessionName);
    engine.config_set("championship", sim::DemoPaddock::kChampionship);
    engine.config_set("round", sim::DemoPaddock::kRound);
  };
  return options;
}

std::size_t filed_session_files(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  // Polling can start before the folder exists; that counts as 0, where the iterator below would
  // throw.
  if (!fs::exists(root, ec)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && (e.path().extension() == ".xrk" || e.path().extension() == ".uni"))
      ++n;
  return n;
}

bool download_demo_day(MychronGUI& gui, const sim::DemoPaddock& paddock, const fs::path& out) {
  auto* download = named<QPushButton>(gui, "download_btn");
  if (!download) return false;
  download->click();
  // Equality means leftover session files in the folder would prevent a match: 13 expected with 1
  // stale gives 14, and the wait times out.
  return wait_until(
      [&] { return !gui.is_running() && filed_session_files(out) == paddock.session_count(); },
      std::chrono::seconds(90));
}

}  // namespace zek::test
