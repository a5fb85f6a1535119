#include "platform/pid.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zek::platform {

std::int64_t current_pid() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool pid_alive(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
  // Query the process object directly: no child process, nothing flashes at start-up.
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool alive = true;  // an unreadable exit code is taken as alive
  if (GetExitCodeProcess(h, &code)) alive = code == STILL_ACTIVE;
  CloseHandle(h);
  return alive;
}

}  // namespace zek::platform
