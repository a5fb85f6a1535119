#pragma once

// The two colour palettes and the live one every widget reads. Free of any toolkit so the
// rules can be checked without a display.

#include <map>
#include <string>
#include <string_view>

namespace zek {

// Colour key -> "#rrggbb".
using Palette = std::map<std::string, std::string, std::less<>>;

extern const Palette DARK_PALETTE;
extern const Palette LIGHT_PALETTE;

// The live palette. One object for the whole run: switching themes refills it in place, so
// whoever holds a reference sees the new colours. Window thread only.
extern Palette COLORS;

// "light" picks the light palette; anything else (including "Light") the dark one.
const Palette& palette_for(std::string_view mode);
// Empties COLORS and refills it from the palette of `mode`.
void refill_colors(std::string_view mode);
// The live colour of `key`; "#ff00ff" for a key no palette has, so a typo shows at a glance.
const std::string& color(std::string_view key);

// Per-channel blend of two "#rrggbb" colours at t (clamped to 0..1), channels cut toward
// zero; lower-case result. An unreadable colour counts as black.
std::string lerp_hex(std::string_view from, std::string_view to, double t);

// The WCAG contrast ratio of two "#rrggbb" colours, from 1 (same) to 21 (black on white).
// Text the window shows needs 4.5 against its background; an unreadable colour counts as black.
double contrast_ratio(std::string_view a, std::string_view b);

}  // namespace zek
