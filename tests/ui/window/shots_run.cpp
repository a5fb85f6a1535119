/*
 * Stages two simulated dashes, one of which drops its connection, downloads from them through the
 * window's own button and saves the end state in both themes. The temporary home and the simulator
 * are declared before the window, so they are destroyed after it.
 */
#include "tests/ui/window/shots_run.h"

#include <QPushButton>

#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"
#include "ui/theme.h"

namespace zek {

bool shoot_failed_run(const std::filesystem::path& out) {
  test::TempHome home;
  sim::Simulator simulator;
  const bool started = start_shot_paddock(
      simulator, home.state_dir(), "127.0.7.", {"Luca", "Sara"}, [](int i, sim::DashConfig& c) {
        c.sessions = sim::make_sessions(3 + i, 200000, static_cast<std::uint64_t>(1 + i));
        if (i == 1) c.faults.drop_after_bytes = 50000;  // switched off during the run
      });
  if (!started) return false;
  MychronDownloaderOptions options;
  options.output_dir = home.path() / "downloads";
  MychronGUI gui(options, shot_window_options());
  gui.root()->resize(1024, 700);
  gui.root()->show();

  // The 7 matches the sessions made above: 3 + 0 for the first dash and 3 + 1 for the second.
  scan_for_shot(gui, 7);
  // One session filed before the run, so its line counts one already downloaded.
  gui.stack().download_keys({gui.stack().model().keys_for("127.0.7.10").front()}, false);
  // The single-session download has to end before the button is clicked, so that the click starts
  // a run of its own.
  test::wait_until([&] { return !gui.is_running(); }, std::chrono::seconds(30));
  test::named<QPushButton>(gui, "download_btn")->click();
  test::wait_until(
      [&] {
        // Looked up again on each poll and tested for null, so the wait also holds while no such
        // button exists.
        auto* retry = test::named<QPushButton>(gui, "retry_failed_btn");
        return !gui.is_running() && retry && retry->isVisible();
      },
      std::chrono::seconds(60));
  settle_for(500);
  bool ok = true;
  for (const char* theme : {"dark", "light"}) {
    show_theme(gui, theme);
    ok &= save_shot(gui.root(), out / (std::string("failed_run_") + theme + ".png"));
  }
  gui.stack().close();
  settle_for(200);
  return ok;
}

}  // namespace zek
