/*
 * Finds the home folder from the environment or the account database, places the state folder
 * under it, and tightens permissions. A lookup that fails falls through to the next source, ending
 * at the current folder. Modes are changed on the named folder or file, not on its parents.
 */
#include "platform/state_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/file_mode_posix.h"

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
  // An unknown user gives 0 with a null result, hence both tests. pw_dir points into buffer, so it
  // is copied into a path before returning.
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir) {
    return std::filesystem::path(result->pw_dir);
  }
  return std::filesystem::path(".");
}

std::filesystem::path user_state_dir() { return home_dir() / ".zek"; }

bool make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories also returns false for an existing folder, so this check decides.
  if (!std::filesystem::is_directory(dir, ec)) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 0777) != 0700) ::chmod(dir.c_str(), 0700);
  return true;
}

void match_private_dir(const std::filesystem::path& file) {
  if (new_file_mode(file) == 0600) ::chmod(file.c_str(), 0600);
}

}  // namespace zek::platform
