/*
 * Sets a variable through _putenv_s, where an empty value removes the variable.
 */
#include "platform/process_env.h"

#include <stdlib.h>

namespace zek::platform {

bool set_process_env(const std::string& name, const std::string& value) {
  return ::_putenv_s(name.c_str(), value.c_str()) == 0;
}

}  // namespace zek::platform
