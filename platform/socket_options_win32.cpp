#include "platform/socket_options.h"

#include <winsock2.h>

namespace zek::platform {

void set_exclusive_listen_reuse(std::intptr_t socket_handle) {
  // Winsock's SO_REUSEADDR would let another socket steal the port; exclusive use is the
  // Windows way of "rebind at once, never share".
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket_handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace zek::platform
