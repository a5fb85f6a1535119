/*
 * Derives the state folder from the home folder, taken from HOME, then the account database, then
 * the current directory.
 */
#include "platform/state_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zek::platform {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::filesystem::path home_dir() {
  if (auto home = env_path("HOME")) return *home;
  // No HOME (a service or a stripped environment): ask the account database.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* result = nullptr;
  // A missing account also returns 0 but leaves result null, so both are tested. pw_dir points
  // into buffer and is copied into the path before buffer goes away.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir) {
    return std::filesystem::path(result->pw_dir);
  }
  return std::filesystem::path(".");
}

std::filesystem::path user_state_dir() { return home_dir() / ".zek"; }

}  // namespace zek::platform
