#include "platform/stop_signal.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace zek::platform {
namespace {

std::mutex mu;
std::condition_variable cv;
bool stop_requested = false;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      // Runs on a thread of its own, so it may take the lock.
      std::lock_guard lock(mu);
      stop_requested = true;
      cv.notify_all();
      // TRUE marks the event as handled; for Ctrl-C the default handler would end the process.
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

void prepare_stop_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void wait_for_stop_signal() {
  std::unique_lock lock(mu);
  cv.wait(lock, [] { return stop_requested; });
}

void request_stop() {
  std::lock_guard lock(mu);
  stop_requested = true;
  cv.notify_all();
}

// The window program gets no console events; logout and shutdown reach it as window messages.
int catch_stop_signals() { return -1; }

int take_stop_signal(int) { return 0; }

}  // namespace zek::platform
