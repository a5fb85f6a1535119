#pragma once

// Changing this process's own environment (the built-in demo points HOME and APPDATA at a
// throw-away folder before the engine reads them).

#include <string>

namespace zek::platform {

// False when the platform refused the change.
bool set_process_env(const std::string& name, const std::string& value);

}  // namespace zek::platform
