/*
 * Reports this process's own id and probes another by sending it signal 0.
 */
#include "platform/pid.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <limits>

namespace zek::platform {

std::int64_t current_pid() { return static_cast<std::int64_t>(getpid()); }

bool pid_alive(std::int64_t pid) {
  // kill reads zero and negative ids as process groups, and the cast could truncate larger ones.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace zek::platform
