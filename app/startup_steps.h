#pragma once

// The window program's start-up, one step per function, in the order main() runs them.

#include <functional>
#include <memory>
#include <string>

namespace zek {

class InstanceLock;
class MychronDownloader;

// Takes `--demo` off the command line, so the toolkit never sees an option it does not know.
bool take_demo_flag(int& argc, char** argv);

// Platforms without a screen (offscreen rendering, the minimal platform) cannot show a box:
// nobody could ever answer it.
bool can_show_message_boxes();

// A packaged build starts wherever the system launched it; resources and relative paths are
// taken from a known place instead.
// On Windows that is the program's own folder; on macOS and in an installed Linux package
// (whose program folder is /usr/bin) it is the home folder, so the default output folder
// "downloads" is one the user can write and find.
void fix_working_directory();

// The first trace lines, the tee in front of the console and of the toolkit's own warnings,
// and where the program runs from.
void trace_startup_context();

// One copy only. Returns the held lock (released when the caller drops it), or nothing once
// the user was told that another copy is running.
// An unresolvable state folder leaves the lock without a file, and the lock fails open:
// the program still starts (and its configuration saves will report the same problem).
std::unique_ptr<InstanceLock> acquire_instance_lock_or_warn();

// The splash, unless ZEK_NO_SPLASH=1; gone again before the main window is built.
void show_startup_splash();

// What the built-in demo adds to the window: the wiring of its engine to the simulated
// paddock, and its greeting line for the window's log. As in every mode, Ctrl-C (or a
// terminate request) closes the window without asking, so the demo's throw-away folder is
// still removed on the way out.
struct DemoWindowHooks {
  std::function<void(MychronDownloader&)> setup_engine;
  std::string greeting;
};

// The main window and its event loop (for the demo when `demo` is given); a failure is
// reported once, here. A stop signal (SIGTERM, SIGINT, SIGHUP) closes the window without
// asking: auto mode and transfers stop, the loop returns and the lock is released.
void run_main_window(const DemoWindowHooks* demo);

}  // namespace zek
