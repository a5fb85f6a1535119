// Writes PNG screenshots of the main window in both themes and of the splash, with a few
// sample dashes in the sidebar, so the look can be compared with the design by eye.
// Usage: zek-ui-screenshots <output folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QPixmap>

#include "app/resources.h"
#include "app/splash_screen.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/presets_dialog.h"
#include "ui/session_bar.h"
#include "ui/widgets/progress_bar.h"

using namespace zek;

namespace {

bool save(QWidget* w, const std::filesystem::path& path) {
  QPixmap shot = w->grab();
  if (!shot.save(QString::fromStdString(path.string()), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("wrote %s (%dx%d)\n", path.c_str(), shot.width(), shot.height());
  return true;
}

void settle_for(int ms) {
  test::wait_until([] { return false; }, std::chrono::milliseconds(ms));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  test::TempHome home;  // never the real per-user state
  QApplication app(argc, argv);
  bool ok = true;

  {
    SplashScreen splash;
    splash.set_status("Loading interface");
    splash.pump(0.4);
    ok &= save(splash.window(), out / "splash.png");
    splash.destroy();
  }

  MychronDownloaderOptions options;
  options.output_dir = home.path() / "downloads";
  GuiOptions artwork;
  artwork.white_logo = white_logo_path();
  artwork.black_logo = black_logo_path();
  artwork.window_icon = app_icon_ico_path();
  // A filled-in session bar shows its preview line too.
  std::filesystem::create_directories(home.path() / ".zek");
  std::ofstream(home.path() / ".zek" / "config.json")
      << R"({"championship": "Pro Tour 2026", "round": "3", "session_name": "Heat1"})";
  MychronGUI gui(options, artwork);
  gui.set_config_value(
      "discovered_devices",
      nlohmann::ordered_json::array(
          {{{"ip", "192.168.1.21"}, {"driver_name", "Luca"}, {"device_name", "MC5-Luca"}},
           {{"ip", "192.168.1.22"}, {"driver_name", "Sara"}, {"device_name", ""}},
           {{"ip", "192.168.1.23"}, {"driver_name", "Unknown"}, {"device_type", "unigo"}},
           {{"ip", "192.168.1.24"}, {"driver_name", "Marco"}, {"device_name", "MC6-Marco"}}}));
  gui._device_status = {{"192.168.1.21", "online"},
                        {"192.168.1.22", "ongoing"},
                        {"192.168.1.24", "wedged"}};
  gui._render_devices_sidebar();
  gui.total_files = 5;
  gui.downloaded_count = 3;
  gui.downloaded_bytes = 18 * 1048576;
  gui.start_time = MychronGUI::monotonic_seconds() - 125.5;
  gui.is_running = true;
  gui._update_status("Downloading from Sara", "accent");
  gui._update_status_dot("#22c55e");
  gui._update_overall_progress();
  gui._update_stats_bar();
  gui.root()->show();
  settle_for(700);
  ok &= save(gui.root(), out / "main_dark.png");

  gui._on_theme_toggle();
  gui._update_overall_progress();
  gui._update_stats_bar();
  gui._update_status("Downloading from Sara", "accent");
  gui._update_status_dot("#15803d");
  settle_for(700);
  ok &= save(gui.root(), out / "main_light.png");

  if (auto* presets = gui.session_bar->_on_manage_sessions()) {
    settle_for(200);
    ok &= save(presets, out / "presets_light.png");
    presets->close();
  }
  return ok ? 0 : 1;
}
