/*
 * Defines the thread-naming call as one that ignores its argument.
 */
#include "engine/discovery/thread_name.h"

namespace zek {

void name_current_thread(const std::string&) {}

}  // namespace zek
