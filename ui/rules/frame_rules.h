#pragma once

// Texts and numbers of the main window frame that need no widgets: sidebar width limits,
// badge styles, the status bar's statistics and the progress label.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zek {

inline constexpr int SIDEBAR_WIDTH = 290;
inline constexpr int SIDEBAR_COLLAPSED_WIDTH = 22;
inline constexpr int SIDEBAR_MIN_WIDTH = 220;
inline constexpr int SIDEBAR_MAX_WIDTH = 560;
inline constexpr int SIDEBAR_DRAG_HANDLE_WIDTH = 5;

int clamp_sidebar_width(long long width);
// The stored "devices_sidebar_width" as a whole number (a fraction is cut, a numeric text is
// read), clamped; anything unreadable gives the default width.
int sidebar_width_from_config(const nlohmann::ordered_json& value);
// The stored "devices_sidebar_open" as a truth value; absent gives true.
bool truth_value(const nlohmann::ordered_json& value, bool absent_default);

// Badge of a sidebar row: fixed colours that do not follow the theme.
struct BadgeStyle {
  std::string background;
  std::string text;
  std::string label;
};
// online, ongoing, offline, wedged; an unknown state is drawn as offline.
const BadgeStyle& badge_style_of(std::string_view state);

// "M:SS" of whole seconds: minutes without upper limit, seconds as two digits.
std::string minutes_seconds(double elapsed_s);

// The statistics text: downloaded files, megabytes and elapsed time joined by "  •  ";
// absent when there is no piece (the text then stays as it was).
std::optional<std::string> stats_summary_text(std::int64_t downloaded_count, std::int64_t total_files,
                                       std::int64_t downloaded_bytes,
                                       std::optional<double> elapsed_s);

// "  {responding}/{entries} online"
std::string device_count_text(int responding, int entries);

}  // namespace zek
