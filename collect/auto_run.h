#pragma once

// One run of auto mode: what a start builds and only its own threads see.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "collect/auto_mode.h"

namespace zek {

struct AutoMode::Run {
  explicit Run(bool scan_only_flavour, std::size_t capacity)
      : scan_only(scan_only_flavour), queue(capacity) {}

  const bool scan_only;
  CancelEvent stop;  // _auto_stop_event: also every transfer's cancel signal
  CancelEvent wake;  // _auto_wake_event
  AutoQueue queue;   // _download_queue
  std::atomic<bool> scan_in_progress{false};
  std::atomic<bool> download_in_progress{false};
  std::atomic<int> cycles_finished{0};
  std::chrono::system_clock::time_point next_time{};  // guarded by AutoMode::runs_mutex_
  // What the last cycle found, for the countdown line; guarded by AutoMode::runs_mutex_.
  std::string cycle_note;

  std::thread scanner;
  std::thread downloader;
  std::mutex sweeps_mutex;
  std::vector<std::thread> sweeps;  // "Tier2Sweep" threads, one per cycle with Setup

  void join_all() {
    if (scanner.joinable()) scanner.join();
    if (downloader.joinable()) downloader.join();
    std::vector<std::thread> all;
    {
      std::lock_guard lock(sweeps_mutex);
      all.swap(sweeps);
    }
    for (auto& t : all) t.join();
  }
};

}  // namespace zek
