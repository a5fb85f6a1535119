/*
 * Turns the design's font sizes and family names into the ones to use, through one process-wide
 * factor. set_font_scale changes that factor, and later size calls pick it up; sizes computed
 * earlier are not updated.
 */
#include "ui/rules/fonts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>

namespace zek {

const std::map<std::string, double, std::less<>> FONT_SCALES = {
    {"small", 0.85}, {"medium", 1.0}, {"large", 1.2}};

namespace {

// Atomic, so a size can be computed on one thread while another sets the scale.
std::atomic<double> g_factor{1.0};

const std::map<std::string, std::string, std::less<>>& darwin_aliases() {
  static const std::map<std::string, std::string, std::less<>> aliases = {
      {"segoe ui", "SF Pro Text"},
      {"segoe ui semibold", "SF Pro Text Semibold"},
      {"segoe ui bold", "SF Pro Text Bold"},
      {"segoe ui black", "SF Pro Display Black"},
      {"consolas", "Menlo"},
  };
  return aliases;
}

// Half-to-even regardless of the caller's rounding mode.
double round_half_even(double x) {
  double lower = std::floor(x);
  double diff = x - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1.0;
  // Exactly halfway, the even neighbour wins: 12.5 gives 12 and 13.5 gives 14.
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

}  // namespace

void set_font_scale(std::string_view size_name) {
  auto it = FONT_SCALES.find(size_name);
  g_factor.store(it == FONT_SCALES.end() ? 1.0 : it->second);
}

double font_scale() { return g_factor.load(); }

int scaled_size(double size, double factor) {
  return std::max(6, static_cast<int>(round_half_even(size * factor)));
}

int scaled_size(double size) { return scaled_size(size, font_scale()); }

std::string map_font_family_on(std::string_view family, bool macos) {
  if (!macos) return std::string(family);
  std::string lower(family);
  // The table's keys must be lower case to be found. The unsigned char parameter matters because
  // tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = darwin_aliases().find(lower);
  return it == darwin_aliases().end() ? std::string(family) : it->second;
}

std::string map_font_family(std::string_view family) {
#ifdef __APPLE__
  return map_font_family_on(family, true);
#else
  return map_font_family_on(family, false);
#endif
}

// The named scales give 27, 32 and 38: 32 x 0.85 is 27.2 and 32 x 1.2 is 38.4.
int table_row_height() { return std::max(24, scaled_size(32)); }

}  // namespace zek
