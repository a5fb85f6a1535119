#pragma once

// Font scale and family mapping behind F / CF, free of any toolkit.

#include <map>
#include <string>
#include <string_view>

namespace zek {

// Size name -> factor: "small" 0.85, "medium" 1.0, "large" 1.2.
extern const std::map<std::string, double, std::less<>> FONT_SCALES;

// Sets the process-wide factor; an unknown name gives 1.0.
void set_font_scale(std::string_view size_name);
double font_scale();

// size x factor rounded to the nearest whole number, exact halves to the even neighbour,
// and never below 6.
int scaled_size(double size, double factor);
int scaled_size(double size);  // at the active factor

// On macOS the Windows family names of the design are swapped for their system
// counterparts (looked up without regard to case); elsewhere the family stays as it is.
std::string map_font_family_on(std::string_view family, bool macos);
std::string map_font_family(std::string_view family);

// Row height of the session table at the active factor: 32 scaled, at least 24.
int table_row_height();

}  // namespace zek
