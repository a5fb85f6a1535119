/*
 * Turns stored settings and running counts into values the window can show directly. The functions
 * keep no changing state, and unusable settings or unknown states end in a default instead of an
 * error.
 */
#include "ui/rules/frame_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/protocol/records.h"

namespace zek {

int clamp_sidebar_width(long long width) {
  // Clamped while still 64 bits wide, so that narrowing cannot wrap: 5000000000 becomes 560.
  return static_cast<int>(std::clamp<long long>(width, SIDEBAR_MIN_WIDTH, SIDEBAR_MAX_WIDTH));
}

int sidebar_width_from_config(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) return clamp_sidebar_width(value.get<long long>());
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d)) return SIDEBAR_WIDTH;
    // The first clamp keeps the cast defined, since converting a double beyond the integer's range
    // is undefined. 300.9 is cut to 300, and 1e300 ends at 560.
    return clamp_sidebar_width(static_cast<long long>(std::clamp(d, -1e9, 1e9)));
  }
  if (value.is_string()) {
    if (auto n = parse_whole_number(value.get<std::string>())) return clamp_sidebar_width(*n);
  }
  return SIDEBAR_WIDTH;
}

// Any non-empty text is true, even "false" or "0"; empty arrays and objects are false.
bool truth_value(const nlohmann::ordered_json& value, bool absent_default) {
  if (value.is_null()) return absent_default;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get<std::string>().empty();
  return !value.empty();
}

const BadgeStyle& badge_style_of(std::string_view state) {
  static const std::map<std::string, BadgeStyle, std::less<>> styles = {
      {"online", {"#0d2818", "#22c55e", "Online"}},
      {"ongoing", {"#0b3a40", "#22d3ee", "Ongoing"}},
      {"offline", {"#1f1f1f", "#6b7280", "Offline"}},
      {"wedged", {"#3a1212", "#ff7b72", "RESTART DASH"}},
  };
  // The table is static, so the returned reference stays valid for the rest of the program.
  auto it = styles.find(state);
  return it == styles.end() ? styles.at("offline") : it->second;
}

std::string minutes_seconds(double elapsed_s) {
  // Negative values and NaN both fail the comparison and count as 0; 125.9 is cut to 125 and gives
  // "2:05".
  long long whole = elapsed_s > 0 ? static_cast<long long>(elapsed_s) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", whole / 60, whole % 60);
  return buf;
}

// For 3 of 10 files, 5242880 bytes and 125 seconds the text is "3/10 files downloaded  •  5.0 MB
// •  2:05 elapsed". Zero counts and bytes are left out, but an elapsed time of 0 still appears as
// "0:00 elapsed".
std::optional<std::string> stats_summary_text(std::int64_t downloaded_count, std::int64_t total_files,
                                       std::int64_t downloaded_bytes,
                                       std::optional<double> elapsed_s) {
  std::vector<std::string> pieces;
  if (downloaded_count > 0) {
    pieces.push_back(std::to_string(downloaded_count) + "/" + std::to_string(total_files) +
                     " files downloaded");
  }
  double mb = static_cast<double>(downloaded_bytes) / 1048576.0;
  if (mb > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f MB", mb);
    pieces.emplace_back(buf);
  }
  if (elapsed_s) pieces.push_back(minutes_seconds(*elapsed_s) + " elapsed");
  if (pieces.empty()) return std::nullopt;
  std::string out = pieces.front();
  for (std::size_t i = 1; i < pieces.size(); ++i) out += "  \u2022  " + pieces[i];
  return out;
}

std::string device_count_text(int responding, int entries) {
  return "  " + std::to_string(responding) + "/" + std::to_string(entries) + " online";
}

}  // namespace zek
