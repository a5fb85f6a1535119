/*
 * Turns a readable descriptor into a callback: Qt's event loop watches it, and each activation
 * takes a signal number and passes it on unless it is 0. A negative descriptor sets up no watch.
 */
#include "app/stop_signal_notifier.h"

#include <QSocketNotifier>

#include "platform/stop_signal.h"

namespace zek {

StopSignalNotifier::StopSignalNotifier(int fd, std::function<void(int)> on_signal) {
  if (fd < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [fd, on_signal = std::move(on_signal)] {
                     if (const int number = platform::take_stop_signal(fd); number != 0)
                       on_signal(number);
                   });
}

StopSignalNotifier::~StopSignalNotifier() = default;

}  // namespace zek
