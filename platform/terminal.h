#pragma once

// Whether an output stream is an interactive terminal (progress may then rewrite its line).

namespace zek::platform {

bool stdout_is_terminal();
bool stderr_is_terminal();

}  // namespace zek::platform
