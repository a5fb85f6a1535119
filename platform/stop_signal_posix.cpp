#include "platform/stop_signal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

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

int caught_pipe[2] = {-1, -1};

void on_stop_signal(int number) {
  const int saved = errno;  // the interrupted code may be about to read it
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t n = ::write(caught_pipe[1], &byte, 1);  // full: one is there
  errno = saved;
}

}  // namespace

int catch_stop_signals() {
  static const int read_end = [] {
    if (::pipe(caught_pipe) != 0) return -1;
    for (int fd : caught_pipe) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction before {};
      sigaction(s, nullptr, &before);
      if (s == SIGHUP && before.sa_handler == SIG_IGN) continue;  // nohup
      sigaction(s, &action, nullptr);
    }
    return caught_pipe[0];
  }();
  return read_end;
}

int take_stop_signal(int fd) {
  int last = 0;
  unsigned char buffer[16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      last = buffer[n - 1];
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return last;
  }
}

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
