#pragma once

// Opening files and folders in the platform's own programs, without waiting for them.

#include <filesystem>
#include <string>

namespace zek {

// "Finder" on macOS, "Explorer" elsewhere (menu texts and messages name it).
std::string file_manager_name();

// Opens a file or folder with its default handler. False with `error` filled in when the
// handler could not be started.
bool open_path(const std::filesystem::path& path, std::string* error = nullptr);

// Shows the item selected in the file manager (on Linux: opens its folder).
bool reveal_path(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace zek
