/*
 * Photographs a window working in auto mode against two throttled simulated dashes, then the
 * new-device notice and three device dialogs in each theme. The dialogs are opened by calling the
 * window's handlers directly and are then looked up by object name among the application's
 * top-level widgets. Each is shot and closed before the next is opened. A missing dialog or
 * unwritable file clears the result but does not stop the run.
 */
#include "tests/ui/window/shots_devices.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/theme.h"

namespace zek {

namespace {

// The visibility test passes over a closed dialog of the same name that has not been destroyed
// yet, which matters on the second theme pass.
QDialog* open_dialog(const char* name) {
  for (auto* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == name && d->isVisible())
      return d;
  }
  return nullptr;
}

}  // namespace

bool shoot_device_screens(const std::filesystem::path& out) {
  test::TempHome home;
  bool ok = true;
  sim::Simulator simulator;
  const nlohmann::ordered_json extra = {
      {"championship", "Pro Tour 2026"},
      {"round", "3"},
      {"pending_metadata",
       {{"127.0.6.11", {{"fields", {{"veicolo", "12T"}}}, {"queued_at", "2026-12-15T10:00:00"}}}}}};
  const bool started = start_shot_paddock(
      simulator, home.state_dir(), "127.0.6.", {"Luca", "Sara"},
      [](int i, sim::DashConfig& c) {
        c.sessions = sim::make_sessions(3, 300000, static_cast<std::uint64_t>(1 + i));
        // Luca's dash (i = 0) is the slower one, so the two transfers advance at different rates
        // in the picture.
        c.faults.bytes_per_second = i == 0 ? 60000 : 200000;
      },
      extra);
  if (!started) return false;
  MychronDownloaderOptions options;
  options.output_dir = home.path() / "downloads";
  MychronGUI gui(options, shot_window_options());
  gui.root()->show();

  // Auto mode: the first cycle lists both dashes, then the countdown runs while they transfer.
  test::named<QPushButton>(gui, "auto_btn")->click();
  test::wait_until(
      [&] { return test::named<QLabel>(gui, "stats_label") &&
                   test::named<QLabel>(gui, "stats_label")->text().contains("Next scan in"); },
      std::chrono::seconds(30));
  settle_for(2500);
  ok &= save_shot(gui.root(), out / "auto_mode_dark.png");

  // No simulated dash has this address (they are at .10 and .11); the notice is raised by hand
  // instead of waiting for a discovery.
  MychronDevice stranger;
  stranger.ip = "127.0.6.40";
  stranger.driver_name = "Nico";
  gui.on_new_device_notice(stranger);
  settle_for(300);
  ok &= save_shot(gui.root(), out / "new_device_notice_dark.png");

  for (const char* theme : {"dark", "light"}) {
    // Auto mode is shot again only after a switch: from a dark start the dark pass skips this, and
    // the light pass writes auto_mode_light.png.
    if (std::string(theme) != theme_word(gui.theme())) {
      gui.on_theme_toggle();
      settle_for(1200);
      ok &= save_shot(gui.root(), out / (std::string("auto_mode_") + theme + ".png"));
    }
    gui.on_format_memory_clicked("127.0.6.11", "MC6-Sara", 0);
    auto* confirm = open_dialog("format_confirm_dialog");
    // Waits for the button to be enabled so the picture shows the dialog ready for use. Without a
    // dialog the wait runs its full 40 seconds, and save_shot then reports the null widget.
    test::wait_until(
        [&] {
          auto* b = confirm ? confirm->findChild<QPushButton*>("format_confirm_btn") : nullptr;
          return b && b->isEnabled();
        },
        std::chrono::seconds(40));
    settle_for(200);
    ok &= save_shot(confirm, out / (std::string("format_confirm_") + theme + ".png"));
    if (confirm) confirm->close();

    gui.on_manage_device_clicked("127.0.6.11", "MC6-Sara");
    auto* manage = open_dialog("manage_device_dialog");
    test::wait_until(
        [&] {
          auto* b = manage ? manage->findChild<QPushButton*>("manage_save_btn") : nullptr;
          return b && b->isEnabled();
        },
        std::chrono::seconds(40));
    ok &= save_shot(manage, out / (std::string("manage_device_") + theme + ".png"));
    if (manage) manage->close();

    gui.on_change_vehicle_clicked("127.0.6.11", "MC6-Sara");
    auto* vehicle = open_dialog("change_vehicle_dialog");
    // A short fixed pause is used here, with no button state to wait for.
    settle_for(200);
    ok &= save_shot(vehicle, out / (std::string("change_vehicle_") + theme + ".png"));
    if (vehicle) vehicle->close();
  }
  gui.stack().close();
  settle_for(200);
  return ok;
}

}  // namespace zek
