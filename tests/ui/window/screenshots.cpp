// Writes PNG screenshots of the main window in both themes and of the splash, with a few
// sample dashes in the sidebar, so the look can be compared with the design by eye.
// Usage: zek-ui-screenshots <output folder> [main]   ("main": the main window's shots only)

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QPushButton>

#include "app/resources.h"
#include "app/splash_screen.h"
#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "tests/ui/window/shots_day_sheet.h"
#include "tests/ui/window/shots_devices.h"
#include "tests/ui/window/shots_main.h"
#include "tests/ui/window/shots_run.h"
#include "tests/ui/window/shots_setup.h"
#include "tests/ui/window/shots_settings.h"
#include "tests/ui/window/shots_team.h"
#include "ui/mychron_gui.h"
#include "ui/presets_dialog.h"
#include "ui/session_bar.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"
#include "ui/widgets/progress_bar.h"

using namespace zek;

namespace {

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path out = argv[1];
  const bool main_only = argc > 2 && std::string(argv[2]) == "main";
  std::filesystem::create_directories(out);
  test::TempHome home;  // never the real per-user state
  QApplication app(argc, argv);
  // "day_sheet": the Day sheet's shots alone.
  if (argc > 2 && std::string(argv[2]) == "day_sheet") return shoot_day_sheet(out) ? 0 : 1;
  // "team": a laptop of a team folder alone.
  if (argc > 2 && std::string(argv[2]) == "team") return shoot_team(out) ? 0 : 1;
  bool ok = true;

  {
    SplashScreen splash;
    splash.set_status("Loading interface");
    splash.pump(0.4);
    ok &= save_shot(splash.window(), out / "splash.png");
    splash.destroy();
  }

  // A paddock of simulated dashes: the window scans them and downloads what a user would
  // see half-way through a session: one dash filed, one transferring slowly, one new.
  sim::Simulator simulator;
  nlohmann::ordered_json setup = nlohmann::ordered_json::array();
  const char* drivers[] = {"Luca", "Sara", "Marco"};
  for (int i = 0; i < 3; ++i) {
    sim::DashConfig c;
    c.address = "127.0.5." + std::to_string(10 + i);
    c.settings = {{"device", std::string("MC6-") + drivers[i]}, {"pilota", drivers[i]}};
    // A vehicle as long as a user may type one: the sidebar card elides it.
    if (i == 2) c.settings["veicolo"] = "Tony Kart Racer 401R OK-Junior Vortex, spare 117";
    c.sessions = sim::make_sessions(3 + i, 200000, 1 + i);
    if (i == 1) c.faults.bytes_per_second = 40000;
    std::string error;
    if (!simulator.add_dash(c, &error)) {
      std::fprintf(stderr, "cannot start a simulated dash: %s\n", error.c_str());
      return 1;
    }
    setup.push_back({{"ip", c.address}, {"driver_name", drivers[i]}, {"device_type", "mychron"}});
    // A vehicle as long as a user may type one: the sidebar card elides it.
    if (i == 2)
      setup.back()["vehicle"] =
          "Tony Kart Racer 401R OK-Junior chassis with the Vortex engine, spare number 117";
  }
  MychronDownloaderOptions options;
  options.output_dir = home.path() / "downloads";
  GuiOptions artwork = test::quiet_window();
  artwork.white_logo = white_logo_path();
  artwork.black_logo = black_logo_path();
  artwork.window_icon = app_icon_ico_path();
  artwork.welcome_icon = app_icon_png_path();
  // A filled-in session bar shows its preview line too.
  std::filesystem::create_directories(home.state_dir());
  std::ofstream(home.state_dir() / "config.json") << nlohmann::ordered_json{
      {"championship", "Pro Tour 2026"},
      {"round", "3"},
      {"session_name", "Heat1"},
      {"setup_devices", setup},
      {"enable_udp_discovery", false},
      {"enable_mdns_discovery", false},
      {"enable_presence_heartbeat", false},
      {"hide_empty_sessions", false}}.dump(2);
  MychronGUI gui(options, artwork);
  gui.root()->show();
  test::named<QPushButton>(gui, "scan_btn")->click();
  auto* model = test::named<SessionTableView>(gui, "session_table_view")->table_model();
  test::wait_until([&] { return !gui.is_running() && model->session_row_count() > 0; },
                   std::chrono::seconds(30));
  gui.stack().download_dash("127.0.5.10");
  test::wait_until([&] { return !gui.is_running(); }, std::chrono::seconds(30));
  gui.stack().download_dash("127.0.5.11");
  settle_for(2500);
  gui.stack().auto_badge("127.0.5.12", Badge::wedged);
  settle_for(500);
  ok &= save_shot(gui.root(), out / "main_dark.png");
  ok &= shoot_main_window_sizes(gui, out);
  if (main_only) {
    gui.stack().close();
    return ok ? 0 : 1;
  }

  gui.on_theme_toggle();
  settle_for(1500);
  ok &= save_shot(gui.root(), out / "main_light.png");

  if (auto* presets = test::named<SessionBar>(gui, "session_bar_widget")->on_manage_sessions()) {
    settle_for(200);
    ok &= save_shot(presets, out / "presets_light.png");
    presets->close();
  }
  ok &= shoot_settings_and_notices(gui, out);
  gui.stack().close();
  ok &= shoot_setup_screens(out);
  ok &= shoot_device_screens(out);
  ok &= shoot_failed_run(out);
  ok &= shoot_day_sheet(out);
  return ok ? 0 : 1;
}
