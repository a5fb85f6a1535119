#pragma once

// Facts about the running program that only the OS knows: where its executable is and
// whether its standard streams are terminals.

#include <filesystem>

namespace zek::platform {

// Full path of the running executable; empty when the OS does not say.
std::filesystem::path executable_path();

enum class StdStream { input, output, error };
// True only when the stream exists and is an interactive terminal.
bool is_terminal(StdStream stream);

}  // namespace zek::platform
