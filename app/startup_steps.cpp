/*
 * Takes the window program from command line and working directory through tracing, instance lock
 * and splash to the main window's event loop. The steps share process-wide state: the working
 * directory, Qt's message handler, the console and the start-up log. The instance lock goes back
 * to the caller, who has to keep it alive for as long as other copies must stay out. A splash
 * failure is traced and start-up goes on, while an exception out of the main window ends in a
 * crash report.
 */
#include "app/startup_steps.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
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
#include "app/stop_signal_notifier.h"
#include "engine/mychron_downloader.h"
#include "collect/console_text.h"
#include "engine/support/instance_lock.h"
#include "platform/process_info.h"
#include "platform/stop_signal.h"
#include "ui/mychron_gui.h"

namespace fs = std::filesystem;

namespace zek {

namespace {

// Qt's own warnings go to standard error like everything else, so the tee sees them.
void forward_qt_message(QtMsgType, const QMessageLogContext& context, const QString& message) {
  std::cerr << qFormatLogMessage(QtDebugMsg, context, message).toStdString() << std::endl;
}

// The box is modal, so the caller continues only after the user has dismissed it. It needs a
// running QApplication, because it creates a widget.
void warn_already_running() {
  const QString text =
      "Another copy of Trakfetch is already open.\n\n"
      "Only one copy can run at a time \u2014 two would overwrite each other's device list and "
      "settings.\n\n"
      "Switch to the window that's already open, or close it and try again.";
  if (can_show_message_boxes()) {
    QWidget hidden_root;  // throw-away parent, never shown
    QMessageBox::warning(&hidden_root, "Trakfetch is already running", text);
    return;
  }
  console::print("Trakfetch is already running \u2014 close the other window first.");
}

void report_crash(const std::string& what) {
  if (auto path = write_crash_log(what)) {
    console::print("CRASH written to " + path->string());
  } else {
    // With no crash file, standard error gets the report.
    std::cerr << what << std::endl;
  }
  console::print("CRASH: " + what);
  // Pauses only when input is a terminal, so a console window stays readable; a launch without one
  // must not block waiting for Enter.
  if (platform::is_terminal(platform::StdStream::input)) {
    console::print("Press Enter to continue...");
    std::string ignored;
    std::getline(std::cin, ignored);
  }
}

// Returns null on failure, so a broken splash costs only the splash. The second handler catches
// what is not a std::exception and so carries no message to print.
std::unique_ptr<SplashScreen> create_startup_splash() {
  slog("creating splash");
  try {
    auto splash = std::make_unique<SplashScreen>();
    slog("splash created");
    return splash;
  } catch (const std::exception& e) {
    slog_exc("SplashScreen");
    console::print(std::string("splash: failed to start (") + e.what() +
                   "); continuing without it");
  } catch (...) {
    slog_exc("SplashScreen");
    console::print("splash: failed to start (unknown error); continuing without it");
  }
  return nullptr;
}

// The window's hooks into this program: logos, the trace, the file manager, the HTTP client.
GuiOptions main_window_options(const DemoWindowHooks* demo) {
  // None of the lambdas below captures anything, so the options can safely outlive this call.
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
    options.crash_log = startup_log_dir() / "crash.log";
  } catch (...) {
    // No log folder: the report offers no crash log.
  }
  options.packaged_build = packaged_build();
  if (demo) {
    options.engine_setup = demo->setup_engine;
    options.demo = true;
  }
  return options;
}

}  // namespace

// Compacts argv in place, keeping argv[0] and the order of the rest. For {prog, --demo, -x}, kept
// starts at 1, stays there for --demo, then -x moves to index 1; argc becomes 2 and argv[2] null.
bool take_demo_flag(int& argc, char** argv) {
  bool found = false;
  int kept = argc > 0 ? 1 : 0;
  for (int i = kept; i < argc; ++i) {
    if (std::strcmp(argv[i], "--demo") == 0)
      found = true;
    else
      argv[kept++] = argv[i];
  }
  // Restores the null terminator after a removal; when nothing was removed, kept equals argc and
  // the array is left alone.
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  return found;
}

bool can_show_message_boxes() {
  QString name = QGuiApplication::platformName();
  return name != "offscreen" && name != "minimal";
}

void fix_working_directory() {
  if (!packaged_build()) return;
  // The error_code overloads keep a failed change from throwing; the program then stays in the
  // folder it was launched from.
  std::error_code ec;
#ifdef _WIN32
  fs::path exe = platform::executable_path();
  if (!exe.empty()) fs::current_path(exe.parent_path(), ec);
#else
  if (const char* home = std::getenv("HOME"); home && *home) fs::current_path(home, ec);
#endif
}

// The order matters: the first slog starts the log, then the tee goes in, and only then are Qt's
// messages sent to std::cerr, where the tee can copy them.
void trace_startup_context() {
  slog("main() entered");
  install_startup_tee();
  qInstallMessageHandler(forward_qt_message);
  {
    // If the current folder cannot be read, this form yields an empty path instead of throwing,
    // and the line reads "cwd=".
    std::error_code ec;
    slog("cwd=" + fs::current_path(ec).string());
  }
  try {
    slog("state dir=" + startup_state_dir().string());
  } catch (...) {
    slog_exc("_zek_appdata_dir");
  }
}

std::unique_ptr<InstanceLock> acquire_instance_lock_or_warn() {
  fs::path state_dir;
  try {
    state_dir = MychronDownloader::zek_appdata_dir();
  } catch (...) {
  }
  auto lock = std::make_unique<InstanceLock>(state_dir);
  slog("acquiring instance lock");
  if (!lock->acquire()) {
    slog("instance lock NOT acquired \u2014 another copy is running");
    warn_already_running();
    return nullptr;
  }
  slog("instance lock acquired");
  return lock;
}

void show_startup_splash() {
  std::unique_ptr<SplashScreen> splash;
  const char* no_splash = std::getenv("ZEK_NO_SPLASH");
  // Only the exact value "1" skips the splash; "0" or "true" still shows it.
  if (no_splash && std::string(no_splash) == "1") {
    slog("ZEK_NO_SPLASH=1 \u2014 skipping splash");
  } else {
    splash = create_startup_splash();
  }
  if (!splash) return;
  try {
    splash->set_status("Loading interface");
    splash->pump(0.5);
  } catch (...) {
    slog_exc("splash");
  }
  slog("destroying splash");
  // Reached even when the status update or pump threw, so the splash is taken down either way.
  try {
    splash->destroy();
  } catch (...) {
    slog_exc("splash.destroy");
  }
}

void run_main_window(const DemoWindowHooks* demo) {
  try {
    // From here a stop signal (logout, shutdown, kill) closes the window without asking, in
    // every mode; one that comes while the window is built waits for the loop.
    const int stop_fd = platform::catch_stop_signals();
    slog("building MychronGUI");
    MychronGUI gui({}, main_window_options(demo));
    slog("MychronGUI built; entering mainloop");
    // These log lines are extras: an exception here is swallowed and the window still runs.
    try {
      if (auto path = startup_log_path()) gui.log_message("Startup log: " + path->string());
      if (demo) gui.log_message(demo->greeting);
    } catch (...) {
    }
    // Declared after gui, so it is destroyed first; its callbacks hold a reference to gui and must
    // not outlive it.
    StopSignalNotifier on_stop(
        stop_fd,
        [&gui](int number) {
          slog("stop signal " + std::to_string(number) + ": closing without asking");
          gui.stop_without_asking();
        },
        [&gui] { return gui.root() == nullptr || !gui.root()->isVisible(); });
    gui.run();
    slog("mainloop returned (clean exit)");
  } catch (...) {
    // By now unwinding has destroyed the notifier and the window, so the report and its possible
    // wait for Enter come after both are gone.
    slog_exc("MychronGUI");
    report_crash(describe_current_exception());
  }
}

}  // namespace zek
