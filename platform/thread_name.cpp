#include "platform/thread_name.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <type_traits>

namespace zek::platform {
namespace {

// Static initialisation runs on the process's first thread, which is how that thread is
// recognised later without any OS query.
const std::thread::id g_main_thread = std::this_thread::get_id();
std::atomic<int> g_unnamed_counter{0};

// The thread's name lives in plain characters, never in an object with a destructor: with
// MinGW's emulated thread-local storage a thread-local destructor runs after the thread's
// storage has gone back to the heap, so a std::string here freed (and wrote into) memory
// that another thread may already own. Names are short words; a longer one is cut.
constexpr std::size_t kNameMax = 63;
struct ThreadNameSlot {
  bool set;
  unsigned char length;
  char text[kNameMax];
};
static_assert(std::is_trivially_destructible_v<ThreadNameSlot>);
thread_local ThreadNameSlot t_name{};

void keep_name(std::string_view name) {
  const std::size_t n = std::min(name.size(), kNameMax);
  std::copy_n(name.data(), n, t_name.text);
  t_name.length = static_cast<unsigned char>(n);
  t_name.set = true;
}

std::string kept_name() { return std::string(t_name.text, t_name.length); }

}  // namespace

void set_current_thread_name(std::string_view name) {
  keep_name(name);
  detail::set_os_thread_name(kept_name());
}

std::string current_thread_name() {
  if (!t_name.set) {
    keep_name(std::this_thread::get_id() == g_main_thread
                  ? std::string("MainThread")
                  : "Thread-" + std::to_string(++g_unnamed_counter));
  }
  return kept_name();
}

}  // namespace zek::platform
