/*
 * Holds the dark and light colour tables and COLORS, the active copy that color() reads.
 * refill_colors switches the mode by replacing the contents of COLORS. The remaining functions
 * calculate on "#rrggbb" texts and do not touch the tables.
 */
#include "ui/rules/palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zek {

// Both palettes carry the same keys. A key added to just one of them would come out as the magenta
// fallback in the other mode.
const Palette DARK_PALETTE = {
    {"bg_primary", "#0a0a0a"},       {"bg_secondary", "#141414"},
    {"bg_tertiary", "#1f1f1f"},      {"bg_hover", "#262626"},
    {"bg_row_alt", "#101010"},       {"accent", "#00bcd4"},
    {"accent_dim", "#00838f"},       {"accent_glow", "#4dd0e1"},
    {"text_primary", "#ffffff"},     {"text_secondary", "#a1a1aa"},
    {"text_muted", "#868d9a"},       {"success", "#22c55e"},
    {"warning", "#f59e0b"},          {"error", "#ef4a4a"},
    {"progress_bg", "#1f1f1f"},      {"progress_fill", "#00bcd4"},
    {"border", "#2a2a2a"},           {"btn_primary", "#00bcd4"},
    {"btn_hover", "#26d6e8"},        {"btn_text", "#000000"},
    {"btn_secondary", "#1f1f1f"},    {"btn_sec_hover", "#2a2a2a"},
    {"btn_accent", "#062a30"},       {"btn_accent_hover", "#093943"},
    {"btn_accent_text", "#4dd0e1"},  {"btn_danger", "#2a0a15"},
    {"btn_danger_hover", "#3a0d1d"}, {"btn_danger_text", "#ff6b88"},
    {"btn_success", "#0d2316"},      {"btn_success_hover", "#163a23"},
    {"btn_success_text", "#4ade80"},
};

const Palette LIGHT_PALETTE = {
    {"bg_primary", "#f5f5f5"},       {"bg_secondary", "#ececec"},
    {"bg_tertiary", "#e0e0e0"},      {"bg_hover", "#d6d6d6"},
    {"bg_row_alt", "#efefef"},       {"accent", "#006774"},
    {"accent_dim", "#00838f"},       {"accent_glow", "#136772"},
    {"text_primary", "#111111"},     {"text_secondary", "#374151"},
    {"text_muted", "#575d69"},       {"success", "#137236"},
    {"warning", "#a24a08"},          {"error", "#b91c1c"},
    {"progress_bg", "#e0e0e0"},      {"progress_fill", "#00bcd4"},
    {"border", "#c8c8c8"},           {"btn_primary", "#008293"},
    {"btn_hover", "#0c6a73"},        {"btn_text", "#ffffff"},
    {"btn_secondary", "#e0e0e0"},    {"btn_sec_hover", "#d6d6d6"},
    {"btn_accent", "#d6f1f6"},       {"btn_accent_hover", "#b9e6ee"},
    {"btn_accent_text", "#006d77"},  {"btn_danger", "#fde4ea"},
    {"btn_danger_hover", "#fbcfd9"}, {"btn_danger_text", "#b91c1c"},
    {"btn_success", "#e6f7eb"},      {"btn_success_hover", "#d0efd9"},
    {"btn_success_text", "#147839"},
};

// Defined after the two palettes in this file, so it is initialised after them.
Palette COLORS = DARK_PALETTE;

const Palette& palette_for(std::string_view mode) {
  // Anything but the exact text "light" selects the dark palette.
  return mode == "light" ? LIGHT_PALETTE : DARK_PALETTE;
}

// COLORS is refilled in place, so references to the map itself stay good, but a string reference
// obtained from color() dangles after the clear. Nothing locks here, so no other thread may read
// colours meanwhile.
void refill_colors(std::string_view mode) {
  const Palette& source = palette_for(mode);
  COLORS.clear();
  COLORS.insert(source.begin(), source.end());
}

const std::string& color(std::string_view key) {
  // Static because the function returns a reference, which must outlive the call; the loud magenta
  // makes an unknown key easy to spot.
  static const std::string missing = "#ff00ff";
  auto it = COLORS.find(key);
  return it == COLORS.end() ? missing : it->second;
}

namespace {

std::array<int, 3> channels(std::string_view hex) {
  std::array<int, 3> out{0, 0, 0};
  // Only "#" and six digits are accepted; short forms such as "#fff" come out as black.
  if (hex.size() != 7 || hex[0] != '#') return out;
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (int j = 0; j < 2; ++j) {
      char c = hex[1 + i * 2 + j];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      // One bad digit turns the whole colour black, even when earlier channels were read
      // correctly.
      if (d < 0) return {0, 0, 0};
      // Two hex digits make one channel: "1f" gives 1 x 16 + 15 = 31.
      value = value * 16 + d;
    }
    out[static_cast<std::size_t>(i)] = value;
  }
  return out;
}

// Relative luminance of a colour, per WCAG 2.
double relative_luminance(std::string_view hex) {
  static constexpr double WEIGHTS[3] = {0.2126, 0.7152, 0.0722};
  const auto c = channels(hex);
  double sum = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double s = c[i] / 255.0;
    // The weights apply to linear light, so the sRGB curve is undone first; its darkest part is a
    // straight line, the rest a power.
    sum += WEIGHTS[i] * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
  }
  return sum;
}

}  // namespace

double contrast_ratio(std::string_view a, std::string_view b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  // The lighter colour goes on top, so the argument order does not matter. White on black gives
  // 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string lerp_hex(std::string_view from, std::string_view to, double t) {
  // With t held to 0..1 each channel stays within 0..255 and prints as two digits, which together
  // with "#" and the terminator exactly fills the 8-byte buffer.
  t = std::clamp(t, 0.0, 1.0);
  auto a = channels(from);
  auto b = channels(to);
  char buf[8];
  int c[3];
  // Fractions are cut, not rounded: halfway from black to white is 127.5, giving "#7f7f7f".
  for (std::size_t i = 0; i < 3; ++i) c[i] = static_cast<int>(a[i] + (b[i] - a[i]) * t);
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

}  // namespace zek
