/*
 * Sets SO_REUSEADDR, so a restarted listener can bind while old connections sit in TIME_WAIT.
 */
#include "platform/socket_options.h"

#include <sys/socket.h>

namespace zek::platform {

void set_exclusive_listen_reuse(std::intptr_t socket_handle) {
  int yes = 1;
  ::setsockopt(static_cast<int>(socket_handle), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace zek::platform
