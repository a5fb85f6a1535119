#pragma once

// The Windows shell's own ways to show a file (Windows only; the window's app/shell_open.cpp
// calls these there). Paths come from session and folder names a dash chose: they are handed
// over whole, absolute and as UTF-16, never through a command interpreter.

#include <filesystem>
#include <string>

namespace zek::platform {

// The shell's default "open" action of the file or folder (ShellExecuteW). False, with the
// reason, when nothing is registered for it or it is missing.
bool shell_open(const std::filesystem::path& path, std::string* error);

// An Explorer window on the folder holding `path`, with it selected (explorer /select,).
bool shell_reveal(const std::filesystem::path& path, std::string* error);

// The parameters Explorer is given for shell_reveal: /select,"<absolute path>".
std::wstring reveal_parameters(const std::filesystem::path& path);

}  // namespace zek::platform
