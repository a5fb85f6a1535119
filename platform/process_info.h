#pragma once

// Facts about the running program that only the OS knows: where its executable is and
// whether its standard streams are terminals.

#include <filesystem>
#include <string>

namespace zek::platform {

// Full path of the running executable; empty when the OS does not say.
std::filesystem::path executable_path();

enum class StdStream { input, output, error };
// True only when the stream exists and is an interactive terminal.
bool is_terminal(StdStream stream);

// How to name a program that comes with the OS when starting it: on Windows its full path in
// the system folder (C:\Windows\System32\tasklist.exe for tasklist.exe), so that a
// program of that name in the working folder or beside this executable, which a bare name
// would find first, is never started in its place; elsewhere the name as given.
std::string system_program(const std::string& file_name);

}  // namespace zek::platform
