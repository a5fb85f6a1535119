/*
 * Supplies the steps the screenshot writers share: simulated dashes with a matching configuration
 * on disk, a quiet window's options, timed waits that keep the event loop running, and PNG output.
 * start_shot_paddock belongs before the window is built, so that config.json is already in place.
 * Its failures and those of save_shot are printed to stderr and returned as false, so a caller can
 * go on or stop.
 */
#include "tests/ui/window/shots_common.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app/resources.h"
#include "sim/simulator.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"

namespace zek {

// A null widget counts as a failed picture, so a caller can pass on a dialog lookup that found
// nothing.
bool save_shot(QWidget* w, const std::filesystem::path& path) {
  if (!w) {
    std::fprintf(stderr, "nothing to shoot for %s\n", path.string().c_str());
    return false;
  }
  QPixmap shot = w->grab();
  if (!shot.save(QString::fromStdString(path.string()), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    return false;
  }
  std::printf("wrote %s (%dx%d)\n", path.string().c_str(), shot.width(), shot.height());
  return true;
}

bool start_shot_paddock(sim::Simulator& simulator, const std::filesystem::path& state_dir,
                        const std::string& block, const std::vector<std::string>& drivers,
                        const std::function<void(int, sim::DashConfig&)>& shape,
                        const nlohmann::ordered_json& extra) {
  nlohmann::ordered_json setup = nlohmann::ordered_json::array();
  for (int i = 0; i < static_cast<int>(drivers.size()); ++i) {
    const std::string& driver = drivers[static_cast<std::size_t>(i)];
    sim::DashConfig c;
    // The block has to end in a dot: "127.0.6." with i = 1 gives 127.0.6.11.
    c.address = block + std::to_string(10 + i);
    c.settings = {{"device", "MC6-" + driver}, {"pilota", driver}};
    // Runs after the defaults are set, so it can override them; the Setup record below reads
    // c.address afterwards and follows a changed address.
    shape(i, c);
    std::string error;
    if (!simulator.add_dash(c, &error)) {
      std::fprintf(stderr, "cannot start a simulated dash: %s\n", error.c_str());
      return false;
    }
    setup.push_back({{"ip", c.address}, {"driver_name", driver}, {"device_type", "mychron"}});
  }
  // The fixed keys are assigned over the copy of `extra`, so they win when both name the same key.
  nlohmann::ordered_json config = extra;
  config["setup_devices"] = setup;
  config["enable_udp_discovery"] = false;
  config["enable_mdns_discovery"] = false;
  config["enable_presence_heartbeat"] = false;
  config["hide_empty_sessions"] = false;
  std::filesystem::create_directories(state_dir);
  std::ofstream(state_dir / "config.json") << config.dump(2);
  return true;
}

GuiOptions shot_window_options() {
  GuiOptions options = test::quiet_window();
  options.white_logo = white_logo_path();
  options.black_logo = black_logo_path();
  return options;
}

// The condition never holds, so the wait uses up its whole time.
void settle_for(int ms) { test::wait_until([] { return false; }, std::chrono::milliseconds(ms)); }

void scan_for_shot(MychronGUI& gui, std::size_t rows) {
  auto* model = test::named<SessionTableView>(gui, "session_table_view")->table_model();
  test::named<QPushButton>(gui, "scan_btn")->click();
  test::wait_until([&] { return !gui.is_running() && model->session_row_count() == rows; },
                   std::chrono::seconds(30));
}

void show_theme(MychronGUI& gui, const char* theme) {
  if (std::string(theme) == theme_word(gui.theme())) return;
  gui.on_theme_toggle();
  settle_for(1200);
}

}  // namespace zek
