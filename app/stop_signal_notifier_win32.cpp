#include "app/stop_signal_notifier.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>

namespace zek {

namespace {

// Longer than a dialog is given to go (two seconds) plus a transfer's last chunk; Windows asks
// the user about a program that holds the session's end much longer than this.
constexpr auto kSessionEndLimit = std::chrono::seconds(10);

}  // namespace

// Window messages reach every top-level window of the program (Qt keeps hidden ones too), so
// the filter answers each of them and acts on the first end only.
struct StopSignalNotifier::Impl : QAbstractNativeEventFilter {
  std::function<void(int)> on_signal;
  std::function<bool()> stopped;
  bool ending = false;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type != "windows_generic_MSG" || message == nullptr) return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_QUERYENDSESSION) {
      // Nothing here holds the session open: the stop runs when the end is certain (another
      // program may still refuse it, and then this one carries on as it was).
      if (result) *result = TRUE;
      return true;
    }
    if (msg->message != WM_ENDSESSION) return false;
    if (msg->wParam == FALSE) return true;  // the end was called off
    if (!ending) {
      ending = true;
      on_signal(WM_ENDSESSION);
    }
    // The process may be ended once this message is answered: the shutdown (auto mode, the
    // transfers at a chunk boundary, the settings) finishes first, with the loop turning so
    // that dismissed dialogs return and timers run.
    const auto deadline = std::chrono::steady_clock::now() + kSessionEndLimit;
    while (stopped && !stopped() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (result) *result = 0;
    return true;
  }
};

StopSignalNotifier::StopSignalNotifier(int, std::function<void(int)> on_signal,
                                       std::function<bool()> stopped)
    : impl_(std::make_unique<Impl>()) {
  impl_->on_signal = std::move(on_signal);
  impl_->stopped = std::move(stopped);
  if (auto* app = QCoreApplication::instance()) app->installNativeEventFilter(impl_.get());
}

StopSignalNotifier::~StopSignalNotifier() {
  if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(impl_.get());
}

}  // namespace zek
