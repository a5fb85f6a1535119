#pragma once

// Names the calling thread for the connection log and the system's debugger views.

#include <string>

namespace zek {

void name_current_thread(const std::string& name);

}  // namespace zek
