/*
 * Asks isatty about the standard descriptors afresh on each call, caching nothing.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace zek::platform {

bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }
bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace zek::platform
