#pragma once

// Thread names the connection log prints. Each thread sets its own; the name (up to 63 bytes)
// is kept in a thread-local slot (what the log reads) and also given to the OS so debuggers
// show it.

#include <string>
#include <string_view>

namespace zek::platform {

void set_current_thread_name(std::string_view name);

// The name the current thread set; "MainThread" for the process's first thread and
// "Thread-N" (numbered on first use) for any other thread that never set one.
std::string current_thread_name();

namespace detail {
void set_os_thread_name(const std::string& name);  // per-OS sibling files
}

}  // namespace zek::platform
