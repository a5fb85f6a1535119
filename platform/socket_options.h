#pragma once

#include <cstdint>

namespace zek::platform {

// For listening sockets that a library creates (the simulator's HTTP server): plain address
// reuse so a restarted listener can take its port back at once, but never port sharing, so
// a second listener on the same address and port fails instead of silently splitting the
// connections. The handle is the OS socket.
void set_exclusive_listen_reuse(std::intptr_t socket_handle);

}  // namespace zek::platform
