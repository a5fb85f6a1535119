// Threads that name themselves and end, many at once, as a scan's per-dash threads do.
// scripts/test-windows.sh runs this binary with Wine's heap checks on and fails on any heap
// complaint: a thread-local name that is destroyed after MinGW has handed the thread's storage
// back to the heap shows there as a free of an address read from freed memory.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/thread_name.h"

namespace zek {
namespace {

TEST(WindowsThreads, ThreadsThatNameThemselvesKeepTheirNamesAndEndCleanly) {
  constexpr int kThreads = 32;
  std::vector<std::string> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &seen] {
      // Longer than std::string keeps inline, so the name has a heap buffer of its own.
      platform::set_current_thread_name("ManualDownload-worker-" + std::to_string(i));
      seen[static_cast<std::size_t>(i)] = platform::current_thread_name();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(seen[static_cast<std::size_t>(i)], "ManualDownload-worker-" + std::to_string(i));
  std::thread unnamed([] { EXPECT_EQ(platform::current_thread_name().rfind("Thread-", 0), 0u); });
  unnamed.join();
  EXPECT_EQ(platform::current_thread_name(), "MainThread");
}

}  // namespace
}  // namespace zek
