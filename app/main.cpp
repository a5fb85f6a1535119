// The window program: start-up trace, single copy, splash, main window, crash report.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "app/splash_screen.h"
#include "app/startup_log.h"
#include "engine/mychron_downloader.h"
#include "engine/support/console.h"
#include "engine/support/instance_lock.h"
#include "platform/process_info.h"
#include "ui/mychron_gui.h"

namespace fs = std::filesystem;
using namespace zek;

namespace {

// Qt's own warnings go to standard error like everything else, so the tee sees them.
void qt_messages(QtMsgType, const QMessageLogContext& context, const QString& message) {
  std::cerr << qFormatLogMessage(QtDebugMsg, context, message).toStdString() << std::endl;
}

// A packaged build starts wherever the system launched it; resources and relative paths are
// taken from a known place instead.
void fix_working_directory() {
#ifdef ZEK_PACKAGED_BUILD
  std::error_code ec;
#ifdef __APPLE__
  if (const char* home = std::getenv("HOME")) fs::current_path(home, ec);
#else
  fs::path exe = platform::executable_path();
  if (!exe.empty()) fs::current_path(exe.parent_path(), ec);
#endif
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

}  // namespace

int main(int argc, char** argv) {
  set_startup_executable(platform::executable_path().empty() && argc > 0
                             ? fs::absolute(argv[0])
                             : platform::executable_path());
  // 1. Working directory.
  fix_working_directory();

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
    MychronGUI gui;
    slog("MychronGUI built; entering mainloop");
    try {
      if (auto path = startup_log_path()) gui._log_message("Startup log: " + path->string());
    } catch (...) {
    }
    gui.run();
    slog("mainloop returned (clean exit)");
  } catch (...) {
    slog_exc("MychronGUI");
    report_crash(describe_current_exception());
  }
  return 0;
}
