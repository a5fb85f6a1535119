/*
 * Repeats a failing download with growing pauses, offers a flag that can cut such a pause short,
 * and words the final failure. The retry loop knows the flag only through the wait callback, whose
 * true result ends the loop.
 */
#include "engine/store/retries.h"

#include <algorithm>

namespace zek {

void CancelEvent::set() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex so a waiter cannot miss the notification between testing the flag
    // and going to sleep.
    set_ = true;
  }
  cv_.notify_all();
}

void CancelEvent::clear() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool CancelEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool CancelEvent::wait_for(double seconds) const {
  std::unique_lock lock(mutex_);
  if (seconds <= 0) return set_;
  const auto span = std::chrono::duration<double>(seconds);
  // The predicate absorbs spurious wake-ups, and its final value is returned, so a timeout gives
  // false.
  return cv_.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(span),
                      [this] { return set_; });
}

std::pair<DownloadResult, int> attempt_download_with_retries(
    const std::function<DownloadResult()>& download, const RetryWait& wait, int attempts) {
  DownloadResult result;
  for (int n = 1; n <= attempts; ++n) {
    result = download();
    if (result) return {result, n};
    // No pause follows the last attempt, and an empty wait retries at once.
    if (n < attempts && wait && wait(RETRY_BACKOFF_STEP_S * n)) return {std::nullopt, n};
  }
  return {result, attempts};
}

std::string classify_download_failure(const std::string& ip,
                                      const std::optional<std::vector<std::string>>& ping_result,
                                      DownloadFailure failure) {
  // The order of these checks is the order an operator should act in: a locked file is
  // fixed on the laptop whatever the link does.
  if (failure == DownloadFailure::filelock) return "file locked (close Race Studio / pause Drive sync)";
  // An absent ping result means nothing is known; an empty list means nobody answered and ends as
  // "disconnected".
  if (!ping_result) return "unknown error";
  const bool answered = std::find(ping_result->begin(), ping_result->end(), ip) != ping_result->end();
  if (answered && failure == DownloadFailure::handshake) return "DASH WEDGED \xe2\x80\x94 restart the dash (power-cycle)";
  if (answered) return "slow / unstable connection";
  return "disconnected";
}

}  // namespace zek
