#pragma once

// Pure rules of auto mode: what a cycle does with one listed session, and the texts of the
// combined status and the countdown.

#include <optional>
#include <string>
#include <vector>

#include "engine/store/settings.h"

namespace zek {

// What one listed, visible session gets in a cycle.
inline constexpr const char* AUTO_SKIP = "skip";
inline constexpr const char* AUTO_QUEUE = "queue";
inline constexpr const char* AUTO_FOUND = "found";

// Downloaded sessions are skipped; Auto Scan only marks the rest; Auto Mode queues what is
// not already queued.
std::string auto_cycle_action(bool scan_only, bool downloaded, bool already_queued);

// Status text and colour key while auto mode runs.
struct AutoStatus {
  std::string text;
  std::string color;  // palette key; the dot takes the same colour
  bool pulse = false;
};
AutoStatus auto_combined_status(bool scan_only, bool scanning, bool downloading, int queued);

// "{mode}  •  Next scan in {m}:{ss}", plus the transfer part while jobs run and the last
// cycle's outcome when it has one to tell ("nothing new across 3 device(s)").
std::string auto_countdown_text(bool scan_only, double remaining_s, bool downloading, int queued,
                                const std::string& cycle_note = {});

// Minutes between cycles by default; check_auto_interval (with the setting) refuses the
// intervals no run may use.
inline constexpr double DEFAULT_AUTO_INTERVAL_MIN = Settings::auto_interval.fallback;

// The interval a run uses: `minutes` when usable, else the default with the line that says
// so (empty when `minutes` is used).
struct UsableInterval {
  double minutes = DEFAULT_AUTO_INTERVAL_MIN;
  std::string warning;
};
UsableInterval usable_auto_interval(double minutes);

// The addresses of `ips` that `owned` keeps (all of them when `owned` is empty).
std::vector<std::string> filter_owned(const std::vector<std::string>& ips,
                                      const std::vector<std::string>& owned);

// "{a}, {b}": the failed-session line's wording of a dash that is in need of a power cycle.
std::string wedged_line(const std::string& driver, const std::string& ip);

}  // namespace zek
