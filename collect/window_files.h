#pragma once

// What the session table asks about files on disk before it hands one to the desktop.

#include <filesystem>

namespace zek {

// Whether `path` names a session file this program files (either family's suffix, in any
// letter case): the only files the table opens with the desktop's default application.
bool is_session_file(const std::filesystem::path& path);

}  // namespace zek
