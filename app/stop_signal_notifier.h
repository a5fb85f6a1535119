#pragma once

// The window program's stop requests brought into its event loop: the callback runs on the
// window thread, once per request that came, with its number.
//
// On Linux and macOS these are the stop signals (platform::catch_stop_signals: SIGTERM at
// logout or shutdown, SIGINT, SIGHUP). Windows has no such signals for a window program: logout
// and shutdown reach it as the window messages WM_QUERYENDSESSION and WM_ENDSESSION. There the
// program agrees to the first, and on the second (the session really ends) calls the callback
// with the number WM_ENDSESSION and keeps the event loop turning until `stopped` holds (the
// window is gone), because Windows may end the process as soon as that message is answered.

#include <functional>
#include <memory>

namespace zek {

class StopSignalNotifier {
 public:
  // `fd` from platform::catch_stop_signals(); -1 (no such signals here) watches no signals.
  // `stopped`, for Windows' session end: true once the callback's shutdown is complete; without
  // it the session end waits for nothing beyond the callback.
  StopSignalNotifier(int fd, std::function<void(int number)> on_signal,
                     std::function<bool()> stopped = {});
  ~StopSignalNotifier();
  StopSignalNotifier(const StopSignalNotifier&) = delete;
  StopSignalNotifier& operator=(const StopSignalNotifier&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zek
