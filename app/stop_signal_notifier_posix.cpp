/*
 * Delivers stop signals through Qt's event loop: a readable descriptor triggers a read of the
 * signal number, and a nonzero one reaches the callback.
 */
#include "app/stop_signal_notifier.h"

#include <QSocketNotifier>

#include "platform/stop_signal.h"

namespace zek {

struct StopSignalNotifier::Impl {
  std::unique_ptr<QSocketNotifier> notifier;
};

StopSignalNotifier::StopSignalNotifier(int fd, std::function<void(int)> on_signal,
                                       std::function<bool()>)
    : impl_(std::make_unique<Impl>()) {
  if (fd < 0) return;
  impl_->notifier =
      std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
  // The notifier is also the connection's context, so destroying it drops the connection and the
  // stored callback.
  QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, impl_->notifier.get(),
                   [fd, on_signal = std::move(on_signal)] {
                     if (const int number = platform::take_stop_signal(fd); number != 0)
                       on_signal(number);
                   });
}

StopSignalNotifier::~StopSignalNotifier() = default;

}  // namespace zek
