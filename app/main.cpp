// The window program: start-up trace, single copy, splash, main window, crash report.
// `zek --demo` opens the same window on the built-in simulated paddock, in a throw-away state
// folder.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <QApplication>
#include <QMessageBox>

#include "app/startup_log.h"
#include "app/startup_steps.h"
#include "engine/mychron_downloader.h"
#include "engine/protocol/device_family.h"
#include "collect/console_text.h"
#include "engine/support/instance_lock.h"
#include "platform/atomic_file.h"
#include "platform/process_info.h"
#include "sim/demo_paddock.h"
#include "unigo/http_opener.h"

namespace fs = std::filesystem;
using namespace zek;

namespace {

// --- the built-in demo ------------------------------------------------------------------------

// Everything the demo needs beside the window: its own state folder (HOME and APPDATA point
// there from construction on, so the trace, configuration, history and instance lock are the
// demo's, never the user's), the simulated devices, and where their sessions go. The folder
// is removed when this is destroyed, after everything that wrote into it.
// The family a simulated device stands for (no default: a new kind of simulated device must
// say which family it is).
DeviceKind demo_device_family(sim::DemoDevice::Kind kind) {
  switch (kind) {
    case sim::DemoDevice::Kind::dash:
      return DeviceKind::mychron;
    case sim::DemoDevice::Kind::lap_timer:
      return DeviceKind::unigo;
  }
  return DEFAULT_DEVICE_KIND;
}

struct Demo {
  explicit Demo(fs::path downloads_dir) : downloads(std::move(downloads_dir)) {}
  sim::DemoStateFolder state;
  sim::DemoPaddock paddock;
  fs::path downloads;

  // The greeting line, also shown in the window's log.
  std::string describe() const {
    return "ZEK demo: " + std::to_string(paddock.devices().size() - 1) +
           " simulated MyChron dash(es) and one UNIGO ONE lap timer on loopback; state in " +
           state.path().string() + ", sessions to " + downloads.string();
  }

  // The output folder is read when the engine starts, so the fresh configuration names it
  // before the window creates the engine; the rest is set through the engine.
  void write_output_dir() const {
    const fs::path dir = MychronDownloader::zek_appdata_dir();
    platform::atomic_write_file(dir / "config.json",
                                nlohmann::ordered_json{{"output_dir", downloads.string()}}.dump(2));
  }

  void setup_engine(MychronDownloader& engine) const {
    engine.set_unigo_driver(std::make_shared<unigo::UnigoDriver>(
        unigo::opener_with_port(paddock.lap_timer_http_port())));
    auto setup = nlohmann::ordered_json::array();
    for (const auto& d : paddock.devices()) {
      setup.push_back({{"ip", d.address},
                       {"driver_name", d.driver_name},
                       {"device_name", d.device_name},
                       {"device_type", std::string(descriptor_for(demo_device_family(d.kind)).word)}});
    }
    engine.config_set("setup_devices", setup);
    engine.config_set("session_name", sim::DemoPaddock::kSessionName);
    engine.config_set("championship", sim::DemoPaddock::kChampionship);
    engine.config_set("round", sim::DemoPaddock::kRound);
    engine.config_set("auto_interval", sim::DemoPaddock::kAutoIntervalMinutes);
    engine.save_config();
  }

  // The window's share of the demo; this object outlives the window.
  DemoWindowHooks window_hooks() const {
    return {[this](MychronDownloader& engine) { setup_engine(engine); }, describe()};
  }
};

constexpr int kDemoDashes = 3;
constexpr int kDemoSessionsPerDash = 4;

void warn_demo_failed(const std::string& text) {
  if (can_show_message_boxes()) {
    QWidget hidden_root;
    QMessageBox::critical(&hidden_root, "Trakfetch demo", QString::fromStdString(text));
    return;
  }
  console::print(text);
}

// The demo's state folder, or nothing (the reason on standard error) when it cannot be made.
std::unique_ptr<Demo> make_demo(const fs::path& downloads) {
  try {
    return std::make_unique<Demo>(downloads);
  } catch (const std::exception& e) {
    std::cerr << "Cannot start the demo: " << e.what() << std::endl;
    return nullptr;
  }
}

// The paddock starts once this copy holds the demo folder's lock; a paddock that cannot
// start (another demo holds its addresses) ends the demo before any window opens.
bool start_demo_paddock(Demo& demo) {
  std::string error;
  if (!demo.paddock.start(kDemoDashes, kDemoSessionsPerDash, &error)) {
    slog("demo paddock NOT started: " + error);
    warn_demo_failed(error);
    return false;
  }
  demo.write_output_dir();
  console::print(demo.describe());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // What the engine says is printed as the console's lines from the first word on.
  install_console_renderer();
  set_startup_executable(platform::executable_path().empty() && argc > 0
                             ? fs::absolute(argv[0])
                             : platform::executable_path());
  const bool demo_mode = take_demo_flag(argc, argv);
  fs::path demo_downloads;
  // "./demo-downloads" means the folder the user started the demo from.
  if (demo_mode) demo_downloads = fs::absolute("demo-downloads");

  // 1. Working directory.
  fix_working_directory();

  // The demo's state folder before the first trace line: the trace starts its file afresh,
  // and the one to start afresh is the demo's, never that of a copy the user has open.
  std::unique_ptr<Demo> demo;
  if (demo_mode) {
    demo = make_demo(demo_downloads);
    if (!demo) return 1;
  }

  // 2. Trace, tee, where we are.
  trace_startup_context();

  // The application object is needed by the warning box, the splash and the window alike.
  QApplication app(argc, argv);

  // 3-4. One copy only; the lock is released when main returns, on every path out of it below.
  const std::unique_ptr<InstanceLock> lock = acquire_instance_lock_or_warn();
  if (!lock) return 0;

  if (demo && !start_demo_paddock(*demo)) return 1;

  // 5-7. Splash, gone before the main window is built.
  show_startup_splash();

  // 8-9. The main window and its event loop.
  if (demo) {
    const DemoWindowHooks hooks = demo->window_hooks();
    run_main_window(&hooks);
  } else {
    run_main_window(nullptr);
  }
  return 0;
}
