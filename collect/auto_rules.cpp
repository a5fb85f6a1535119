#include "collect/auto_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "collect/events.h"
#include "engine/protocol/records.h"

namespace zek {

UsableInterval usable_auto_interval(double minutes) {
  auto refusal = check_auto_interval(minutes);
  if (!refusal) return {minutes, {}};
  return {DEFAULT_AUTO_INTERVAL_MIN,
          *refusal + " Using " + std::to_string(static_cast<int>(DEFAULT_AUTO_INTERVAL_MIN)) +
              " minutes."};
}

std::string auto_cycle_action(bool scan_only, bool downloaded, bool already_queued) {
  // Downloaded is tested first, so Auto Scan does not mark saved sessions as found; already_queued
  // counts only in Auto Mode.
  if (downloaded) return AUTO_SKIP;
  if (scan_only) return AUTO_FOUND;
  return already_queued ? AUTO_SKIP : AUTO_QUEUE;
}

AutoStatus auto_combined_status(bool scan_only, bool scanning, bool downloading, int queued) {
  std::vector<std::string> parts;
  if (scanning) parts.push_back("scanning");
  if (downloading) {
    // The queue length appears in one part only: with 3 queued, "downloading (3 queued)" here or
    // "3 in queue" below.
    parts.push_back("downloading (" + std::to_string(queued) + " queued)");
  } else if (queued > 0) {
    parts.push_back(std::to_string(queued) + " in queue");
  }
  const std::string prefix = scan_only ? "Auto Scan" : "Auto";
  if (parts.empty()) {
    return {prefix + ": idle \u2014 waiting for next scan", palette::SUCCESS, false};
  }
  std::string text = prefix + ": ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " + " : "") + parts[i];
  return {text, palette::ACCENT, true};
}

std::string auto_countdown_text(bool scan_only, double remaining_s, bool downloading, int queued,
                                const std::string& cycle_note) {
  long long secs = static_cast<long long>(std::max(0.0, std::floor(remaining_s)));
  char clock[32];
  std::snprintf(clock, sizeof clock, "%lld:%02lld", secs / 60, secs % 60);
  std::string text = std::string(scan_only ? "Auto Scan active" : "Auto mode active") +
                     "  \u2022  Next scan in " + clock;
  if (downloading) text += "  \u2022  downloading (" + std::to_string(queued) + " queued)";
  if (!cycle_note.empty()) text += "  \u2022  " + cycle_note;
  return text;
}

std::vector<std::string> filter_owned(const std::vector<std::string>& ips,
                                      const std::vector<std::string>& owned) {
  // An empty owned list means no restriction, not that nothing is allowed.
  if (owned.empty()) return ips;
  std::vector<std::string> out;
  for (const auto& ip : ips) {
    if (std::find(owned.begin(), owned.end(), ip) != owned.end()) out.push_back(ip);
  }
  return out;
}

std::string wedged_line(const std::string& driver, const std::string& ip) {
  const std::string who = is_placeholder(driver) ? ip : driver;
  return "\u26A0\uFE0F  DASH WEDGED: " + who + " (" + ip +
         ") answers pings but its data port is stuck. POWER-CYCLE THE DASH to recover \u2014 "
         "auto-retries will keep failing until you do.";
}

}  // namespace zek
