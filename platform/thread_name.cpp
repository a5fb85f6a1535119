#include "platform/thread_name.h"

#include <atomic>
#include <optional>
#include <thread>

namespace zek::platform {
namespace {

// Static initialisation runs on the process's first thread, which is how that thread is
// recognised later without any OS query.
const std::thread::id g_main_thread = std::this_thread::get_id();
std::atomic<int> g_unnamed_counter{0};
thread_local std::optional<std::string> t_name;

}  // namespace

void set_current_thread_name(std::string_view name) {
  t_name = std::string(name);
  detail::set_os_thread_name(*t_name);
}

std::string current_thread_name() {
  if (!t_name) {
    t_name = std::this_thread::get_id() == g_main_thread
                 ? std::string("MainThread")
                 : "Thread-" + std::to_string(++g_unnamed_counter);
  }
  return *t_name;
}

}  // namespace zek::platform
