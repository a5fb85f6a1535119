#pragma once

// Where per-user state lives. Nothing here creates folders unasked; callers decide when to.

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

// The state holds the team's names, addresses and MACs: it is the user's alone.
// Creates `dir` (and any missing parents) and, on POSIX, sets the folder itself to 0700,
// also when an earlier version left it open; its parents are left as they are. Files the
// product creates in a folder that grants nothing to group and others are created 0600
// (platform/atomic_file.h, the lock file). On Windows the folder under %APPDATA% inherits
// the profile's owner-only permissions: only created. False if the folder cannot be made.
bool make_private_dir(const std::filesystem::path& dir);

// For files opened by other means than the atomic writer (the logs): on POSIX, sets the file
// to 0600 when its folder grants nothing to group and others. Nothing on Windows.
void match_private_dir(const std::filesystem::path& file);

}  // namespace zek::platform
