#pragma once

// Pure rules of auto mode: what a cycle does with one listed session, and the texts of the
// combined status and the countdown.

#include <optional>
#include <string>
#include <vector>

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

// "{mode}  •  Next scan in {m}:{ss}", plus the transfer part while jobs run.
std::string auto_countdown_text(bool scan_only, double remaining_s, bool downloading, int queued);

// Minutes between cycles: the default, and the longest a front end accepts (a day).
inline constexpr double DEFAULT_AUTO_INTERVAL_MIN = 5.0;
inline constexpr double MAX_AUTO_INTERVAL_MIN = 1440.0;

// An interval of 0, below 0, NaN or infinite would run cycles back to back (or never):
// gives the refusal text, or nothing for a usable number of minutes.
std::optional<std::string> check_auto_interval(double minutes);

// The interval a run uses: `minutes` when usable, else the default, with `warning` set to
// the line that says so.
double usable_auto_interval(double minutes, std::string* warning);

// The addresses of `ips` that `owned` keeps (all of them when `owned` is empty).
std::vector<std::string> filter_owned(const std::vector<std::string>& ips,
                                      const std::vector<std::string>& owned);

// "{a}, {b}": the failed-session line's wording of a dash that is in need of a power cycle.
std::string wedged_line(const std::string& driver, const std::string& ip);

}  // namespace zek
