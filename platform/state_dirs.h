#pragma once

// Where per-user state lives. Nothing here creates folders; callers decide when to.

#include <filesystem>
#include <optional>

namespace zek::platform {

// An environment variable as a path; absent when unset or empty.
std::optional<std::filesystem::path> env_path(const char* name);

// The user's home folder (HOME, else the account database; USERPROFILE on Windows).
std::filesystem::path home_dir();

// The product's state folder: "%APPDATA%\ZEK" on Windows (with a fallback under the home
// folder when APPDATA is unset), "~/.zek" everywhere else.
std::filesystem::path user_state_dir();

}  // namespace zek::platform
