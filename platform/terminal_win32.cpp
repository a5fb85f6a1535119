/*
 * Asks _isatty about each stream's descriptor; other character devices also count as terminals.
 */
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace zek::platform {

bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }
bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace zek::platform
