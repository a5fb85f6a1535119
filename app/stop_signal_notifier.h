#pragma once

// The window program's stop signals (platform::catch_stop_signals) brought into its event
// loop: the callback runs on the window thread, once per signal that came, with its number.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zek {

class StopSignalNotifier {
 public:
  // `fd` from platform::catch_stop_signals(); -1 (no such signals here) watches nothing.
  StopSignalNotifier(int fd, std::function<void(int signal_number)> on_signal);
  ~StopSignalNotifier();
  StopSignalNotifier(const StopSignalNotifier&) = delete;
  StopSignalNotifier& operator=(const StopSignalNotifier&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zek
