#include "platform/thread_name.h"

#include <pthread.h>

namespace zek::platform::detail {

void set_os_thread_name(const std::string& name) {
#if defined(__APPLE__)
  pthread_setname_np(name.substr(0, 63).c_str());
#else
  // Linux keeps at most 15 bytes plus the terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace zek::platform::detail
