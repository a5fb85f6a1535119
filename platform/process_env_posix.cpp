/*
 * Sets a variable through setenv, whose final 1 replaces an existing value.
 */
#include "platform/process_env.h"

#include <cstdlib>

namespace zek::platform {

bool set_process_env(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace zek::platform
