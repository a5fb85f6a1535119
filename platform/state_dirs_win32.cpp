/*
 * Looks up folders through wide environment variables and builds the state folder from the first
 * source that is set. An unset and an empty variable both count as absent, which is what moves
 * home_dir and user_state_dir on to their next fallback. Permissions are left to inheritance, so
 * the private-folder calls at most create a folder.
 */
#include "platform/state_dirs.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <system_error>

#include "platform/wide_text_win32.h"

namespace zek::platform {
namespace {

using win32::widen;

std::optional<std::wstring> wide_env(const wchar_t* name) {
  DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  // The first call counts the terminator, the second does not: for "C:\U" needed is 5 and got is
  // 4. A got of 5 or more means the variable grew in between, and the buffer cannot be used.
  DWORD got = GetEnvironmentVariableW(name, value.data(), needed);
  if (got == 0 || got >= needed) return std::nullopt;
  value.resize(got);
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> env_path(const char* name) {
  // Wide lookup so a user folder with non-ASCII letters survives.
  if (auto value = wide_env(widen(name).c_str())) return std::filesystem::path(*value);
  return std::nullopt;
}

std::filesystem::path home_dir() {
  if (auto profile = env_path("USERPROFILE")) return *profile;
  auto drive = env_path("HOMEDRIVE");
  auto rest = env_path("HOMEPATH");
  if (drive && rest) return std::filesystem::path(drive->native() + rest->native());
  if (auto home = env_path("HOME")) return *home;
  return std::filesystem::path(L".");
}

std::filesystem::path user_state_dir() {
  if (auto appdata = env_path("APPDATA")) return *appdata / L"ZEK";
  return home_dir() / L"AppData" / L"Roaming" / L"ZEK";
}

bool make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec);
}

void match_private_dir(const std::filesystem::path&) {}

}  // namespace zek::platform
