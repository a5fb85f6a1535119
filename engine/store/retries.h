#pragma once

// Carrying a download over a flaky paddock link: the retry rule with its growing pauses,
// the event that stops transfers and pauses at once, and the words an operator reads when
// a dash keeps failing.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/store/download_failure.h"

namespace zek {

// A flag another thread may raise (auto mode's stop, a user's cancel). Waiting on it ends
// the moment it is set; no polling.
class CancelEvent {
 public:
  void set();
  void clear();
  bool is_set() const;
  // Waits up to `seconds`; true when the event is (or becomes) set.
  bool wait_for(double seconds) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

// Pause before attempt n+1 is n times this (2 s before the second attempt, 4 s before the
// third).
inline constexpr double RETRY_BACKOFF_STEP_S = 2.0;
inline constexpr int DOWNLOAD_ATTEMPTS = 3;

using DownloadResult = std::optional<std::filesystem::path>;
// Given the seconds to pause; true means stop now.
using RetryWait = std::function<bool(double seconds)>;

// Calls `download` up to `attempts` times; between attempts it calls `wait` with 2 x n
// seconds. Returns the first successful result with the number of attempts made, or no
// result when every attempt failed or the wait asked to stop. Exceptions from `download`
// propagate.
std::pair<DownloadResult, int> attempt_download_with_retries(
    const std::function<DownloadResult()>& download, const RetryWait& wait,
    int attempts = DOWNLOAD_ATTEMPTS);

// The operator's words for a final failure. ping_result: the addresses that answered a
// quick ping after the last attempt, absent when the ping itself failed. failure: how far the
// last attempt got.
std::string classify_download_failure(const std::string& ip,
                                      const std::optional<std::vector<std::string>>& ping_result,
                                      DownloadFailure failure = DownloadFailure::none);

}  // namespace zek
