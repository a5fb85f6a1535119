#pragma once

// The small text helpers every part of the engine (and collect/) needs, written once.
// All of them treat text as bytes: case changes touch ASCII letters only, so UTF-8 names
// pass through unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace zek {

// Blanks as the C locale knows them.
inline constexpr std::string_view BLANKS = " \t\r\n\f\v";

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);
// The parts with the separator between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Drops every leading and trailing character found in `chars`.
std::string trim(std::string_view text, std::string_view chars = BLANKS);

}  // namespace zek
