#include "platform/stop_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace zek::platform {
namespace {

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void prepare_stop_signals() {
  // Blocked here, inherited by every thread started later, taken by sigwait() below.
  sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A shell starts a background command with SIGINT ignored, and an ignored signal is
  // dropped before sigwait() could take it: these programs wait for Ctrl-C on purpose.
  // SIGHUP keeps what it was given (nohup).
  signal(SIGINT, SIG_DFL);
}

void wait_for_stop_signal() {
  sigset_t set = stop_set();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
}

void request_stop() {
  // Blocked in every thread and pending until the waiting thread's sigwait() takes it.
  kill(getpid(), SIGTERM);
}

}  // namespace zek::platform
