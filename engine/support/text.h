#pragma once

// The small text helpers every part of the engine (and collect/) needs, written once.
// All of them treat text as bytes: case changes touch ASCII letters only, so UTF-8 names
// pass through unchanged.

#include <functional>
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

// A name from outside (a device's, a file's) made safe to print as one field: every control
// character becomes '?', line breaks and tabs included: C0, DEL, and C1 both as UTF-8
// (U+0080 to U+009F) and as a lone byte 0x80 to 0x9F, which an 8-bit terminal reads as C1.
// An escape sequence a dash put in its name can then neither retitle nor clear the terminal
// nor write its clipboard. Everything else, UTF-8 letters and other bytes, passes unchanged.
std::string printable(std::string_view text);

// The same for a whole printed text: line feeds and tabs are kept, and `keep(text, i)` may
// keep the control character at i by returning the length of the run it starts, to copy
// as it is (0: replace it).
using KeepControl = std::function<std::size_t(std::string_view text, std::size_t i)>;
std::string printable_text(std::string_view text, const KeepControl& keep = {});

}  // namespace zek
