// The window program: start-up trace, single copy, splash, main window, crash report.
// `zek --demo` opens the same window on the built-in simulated paddock, in a throw-away state
// folder.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>

#include "app/http_client.h"
#include "app/resources.h"
#include "app/shell_open.h"
#include "app/splash_screen.h"
#include "app/startup_log.h"
#include "engine/mychron_downloader.h"
#include "engine/support/console.h"
#include "engine/support/instance_lock.h"
#include "platform/process_info.h"
#include "platform/stop_signal.h"
#include "sim/demo_paddock.h"
#include "ui/mychron_gui.h"
#include "unigo/http_opener.h"

namespace fs = std::filesystem;
using namespace zek;

namespace {

// Qt's own warnings go to standard error like everything else, so the tee sees them.
void qt_messages(QtMsgType, const QMessageLogContext& context, const QString& message) {
  std::cerr << qFormatLogMessage(QtDebugMsg, context, message).toStdString() << std::endl;
}

// A packaged build starts wherever the system launched it; resources and relative paths are
// taken from a known place instead.
// On Windows that is the program's own folder; on macOS and in an installed Linux package
// (whose program folder is /usr/bin) it is the home folder, so the default output folder
// "downloads" is one the user can write and find.
void fix_working_directory() {
  if (!packaged_build()) return;
  std::error_code ec;
#ifdef _WIN32
  fs::path exe = platform::executable_path();
  if (!exe.empty()) fs::current_path(exe.parent_path(), ec);
#else
  if (const char* home = std::getenv("HOME"); home && *home) fs::current_path(home, ec);
#endif
}

// Platforms without a screen (offscreen rendering, the minimal platform) cannot show a box:
// nobody could ever answer it.
bool can_show_boxes() {
  QString name = QGuiApplication::platformName();
  return name != "offscreen" && name != "minimal";
}

void warn_already_running() {
  const QString text =
      "Another copy of Trakfetch is already open.\n\n"
      "Only one copy can run at a time \u2014 two would overwrite each other's device list and "
      "settings.\n\n"
      "Switch to the window that's already open, or close it and try again.";
  if (can_show_boxes()) {
    QWidget hidden_root;  // throw-away parent, never shown
    QMessageBox::warning(&hidden_root, "Trakfetch is already running", text);
    return;
  }
  console::print("Trakfetch is already running \u2014 close the other window first.");
}

void report_crash(const std::string& what) {
  std::string error;
  if (auto path = write_crash_log(what, &error)) {
    console::print("CRASH written to " + path->string());
  } else {
    std::cerr << what << std::endl;
  }
  console::print("CRASH: " + what);
  if (platform::is_terminal(platform::StdStream::input)) {
    console::print("Press Enter to continue...");
    std::string ignored;
    std::getline(std::cin, ignored);
  }
}

// --- the built-in demo ------------------------------------------------------------------------

// Takes `--demo` off the command line, so the toolkit never sees an option it does not know.
bool take_demo_flag(int& argc, char** argv) {
  bool found = false;
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    if (std::strcmp(argv[i], "--demo") == 0)
      found = true;
    else
      argv[kept++] = argv[i];
  }
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  return found;
}

// Everything the demo needs beside the window: its own state folder (HOME and APPDATA point
// there from construction on, so the trace, configuration, history and instance lock are the
// demo's, never the user's), the simulated devices, and where their sessions go. The folder
// is removed when this is destroyed, after everything that wrote into it.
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
    const fs::path dir = MychronDownloader::_zek_appdata_dir();
    fs::create_directories(dir);
    std::ofstream(dir / "config.json")
        << nlohmann::ordered_json{{"output_dir", downloads.string()}}.dump(2);
  }

  void setup_engine(MychronDownloader& engine) const {
    engine.set_unigo_driver(std::make_shared<unigo::UnigoDriver>(
        unigo::opener_with_port(paddock.lap_timer_http_port())));
    auto setup = nlohmann::ordered_json::array();
    for (const auto& d : paddock.devices()) {
      const bool timer = d.kind == sim::DemoDevice::Kind::lap_timer;
      setup.push_back({{"ip", d.address},
                       {"driver_name", d.driver_name},
                       {"device_name", d.device_name},
                       {"device_type", timer ? "unigo" : "mychron"}});
    }
    engine.config_set("setup_devices", setup);
    engine.config_set("session_name", sim::DemoPaddock::kSessionName);
    engine.config_set("championship", sim::DemoPaddock::kChampionship);
    engine.config_set("round", sim::DemoPaddock::kRound);
    engine.config_set("auto_interval", sim::DemoPaddock::kAutoIntervalSeconds);
    engine._save_config();
  }
};

constexpr int kDemoDashes = 3;
constexpr int kDemoSessionsPerDash = 4;

// The demo is started from a terminal: Ctrl-C (or a terminate request) closes the window the
// way its close button does, so the throw-away folder is still removed on the way out.
class StopSignalWatcher {
 public:
  explicit StopSignalWatcher(QPointer<QWidget> window)
      : thread_([this, window] {
          platform::wait_for_stop_signal();
          if (leaving_.load()) return;
          QMetaObject::invokeMethod(
              qApp,
              [window] {
                if (window) window->close();
              },
              Qt::QueuedConnection);
        }) {}
  ~StopSignalWatcher() {
    leaving_ = true;
    platform::request_stop();
    thread_.join();
  }
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

 private:
  std::atomic<bool> leaving_{false};
  std::thread thread_;
};

void warn_demo_failed(const std::string& text) {
  if (can_show_boxes()) {
    QWidget hidden_root;
    QMessageBox::critical(&hidden_root, "Trakfetch demo", QString::fromStdString(text));
    return;
  }
  console::print(text);
}

}  // namespace

int main(int argc, char** argv) {
  set_startup_executable(platform::executable_path().empty() && argc > 0
                             ? fs::absolute(argv[0])
                             : platform::executable_path());
  const bool demo_mode = take_demo_flag(argc, argv);
  fs::path demo_downloads;
  if (demo_mode) {
    // Before any thread exists, so the stop signals reach only the watcher.
    platform::prepare_stop_signals();
    // "./demo-downloads" means the folder the user started the demo from.
    demo_downloads = fs::absolute("demo-downloads");
  }

  // 1. Working directory.
  fix_working_directory();

  // The demo's state folder before the first trace line: the trace starts its file afresh,
  // and the one to start afresh is the demo's, never that of a copy the user has open.
  std::unique_ptr<Demo> demo;
  if (demo_mode) {
    try {
      demo = std::make_unique<Demo>(demo_downloads);
    } catch (const std::exception& e) {
      std::cerr << "Cannot start the demo: " << e.what() << std::endl;
      return 1;
    }
  }

  // 2. Trace, tee, where we are.
  slog("main() entered");
  _install_startup_tee();
  qInstallMessageHandler(qt_messages);
  {
    std::error_code ec;
    slog("cwd=" + fs::current_path(ec).string());
  }
  try {
    slog("state dir=" + startup_state_dir().string());
  } catch (...) {
    slog_exc("_zek_appdata_dir");
  }

  // The application object is needed by the warning box, the splash and the window alike.
  QApplication app(argc, argv);

  // 3. One copy only.
  // An unresolvable state folder leaves the lock without a file, and the lock fails open:
  // the program still starts (and its configuration saves will report the same problem).
  fs::path state_dir;
  try {
    state_dir = MychronDownloader::_zek_appdata_dir();
  } catch (...) {
  }
  InstanceLock lock(state_dir);
  slog("acquiring instance lock");
  if (!lock.acquire()) {
    slog("instance lock NOT acquired \u2014 another copy is running");
    warn_already_running();
    return 0;
  }
  // 4. Released when main returns, on every path out of it below.
  slog("instance lock acquired");

  // The paddock starts once this copy holds the demo folder's lock; a paddock that cannot
  // start (another demo holds its addresses) ends the demo before any window opens.
  if (demo) {
    std::string error;
    if (!demo->paddock.start(kDemoDashes, kDemoSessionsPerDash, &error)) {
      slog("demo paddock NOT started: " + error);
      warn_demo_failed(error);
      return 1;
    }
    demo->write_output_dir();
    console::print(demo->describe());
  }

  // 5-7. Splash, gone before the main window is built.
  std::unique_ptr<SplashScreen> splash;
  const char* no_splash = std::getenv("ZEK_NO_SPLASH");
  if (no_splash && std::string(no_splash) == "1") {
    slog("ZEK_NO_SPLASH=1 \u2014 skipping splash");
  } else {
    slog("creating splash");
    try {
      splash = std::make_unique<SplashScreen>();
      slog("splash created");
    } catch (const std::exception& e) {
      slog_exc("SplashScreen");
      console::print(std::string("splash: failed to start (") + e.what() +
                     "); continuing without it");
    } catch (...) {
      slog_exc("SplashScreen");
      console::print("splash: failed to start (unknown error); continuing without it");
    }
  }
  if (splash) {
    try {
      splash->set_status("Loading interface");
      splash->pump(0.5);
    } catch (...) {
      slog_exc("splash");
    }
    slog("destroying splash");
    try {
      splash->destroy();
    } catch (...) {
      slog_exc("splash.destroy");
    }
    splash.reset();
  }

  // 8-9. The main window and its event loop; a failure is reported once, here.
  try {
    slog("building MychronGUI");
    GuiOptions options;
    options.white_logo = white_logo_path();
    options.black_logo = black_logo_path();
    options.window_icon = app_icon_ico_path();
    options.trace = [](std::string_view message) { slog(message); };
    options.open_path = [](const fs::path& path, std::string* error) {
      return open_path(path, error);
    };
    options.reveal_path = [](const fs::path& path, std::string* error) {
      return reveal_path(path, error);
    };
    options.file_manager_name = [] { return file_manager_name(); };
    options.http_get = [](const std::string& url, double timeout_s, std::size_t max_bytes) {
      return http_get(url, timeout_s, max_bytes);
    };
    options.abandon_checks = [] { http_abandon_checks(); };
    options.http_post = [](const std::string& url, const std::string& body, double timeout_s,
                           std::size_t max_bytes) {
      return http_post_json(url, body, timeout_s, max_bytes);
    };
    options.welcome_icon = app_icon_png_path();
    try {
      options.crash_log = _startup_log_dir() / "crash.log";
    } catch (...) {
      // No log folder: the report offers no crash log.
    }
    options.packaged_build = packaged_build();
    if (demo)
      options.engine_setup = [&demo](MychronDownloader& engine) { demo->setup_engine(engine); };
    MychronGUI gui({}, std::move(options));
    slog("MychronGUI built; entering mainloop");
    try {
      if (auto path = startup_log_path()) gui._log_message("Startup log: " + path->string());
      if (demo) gui._log_message(demo->describe());
    } catch (...) {
    }
    std::unique_ptr<StopSignalWatcher> watcher;
    if (demo) watcher = std::make_unique<StopSignalWatcher>(QPointer<QWidget>(gui.root()));
    gui.run();
    slog("mainloop returned (clean exit)");
  } catch (...) {
    slog_exc("MychronGUI");
    report_crash(describe_current_exception());
  }
  return 0;
}
