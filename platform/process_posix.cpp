#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

extern char** environ;

namespace zek::platform {
namespace {

using Clock = std::chrono::steady_clock;

int clamp_ms(Clock::duration left) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  if (ms < 0) return 0;
  if (ms > 3600 * 1000) return 3600 * 1000;
  return static_cast<int>(ms);
}

// Reaps the child; after a kill this cannot block for long.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ProcessResult result;
  if (argv.empty()) return result;

  int fds[2];
  if (::pipe(fds) != 0) return result;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[1]);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child starts with no signal blocked and the stop signals and SIGPIPE at their
  // defaults: a program that waits for its stop signals keeps them blocked in every thread,
  // and the socket layer ignores SIGPIPE, and a child would inherit both across exec.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  result.started = true;

  // Some spawn implementations report a missing program only as exit status 127.
  const auto deadline = Clock::now() + limit;
  char buffer[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, clamp_ms(deadline - Clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      result.timed_out = true;
      break;
    }
    if (ready < 0) break;
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      result.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // end of output (or a read error): the child is done writing
  }
  ::close(fds[0]);

  if (result.timed_out) {
    ::kill(pid, SIGKILL);
    reap(pid);
    return result;
  }
  // Output closed; the child is normally exiting now. Wait for it within what is left,
  // re-checking at growing intervals (POSIX offers no portable wait with a time limit).
  useconds_t pause = 500;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (result.exit_code == 127 && result.output.empty()) result.started = false;
      return result;
    }
    if (done < 0 && errno != EINTR) return result;
    if (Clock::now() >= deadline) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      reap(pid);
      return result;
    }
    ::usleep(pause);
    if (pause < 50000) pause *= 2;
  }
}

std::optional<std::vector<std::string>> running_process_names() {
  return std::vector<std::string>{};
}

}  // namespace zek::platform
