#pragma once

#include <cstdint>

namespace zek::platform {

std::int64_t current_pid();

// True when a process with that id exists. Windows asks the process object (an access
// refusal still means it exists); elsewhere the null signal is sent and any failure,
// including a permission refusal, counts as not alive.
bool pid_alive(std::int64_t pid);

}  // namespace zek::platform
