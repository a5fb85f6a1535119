#pragma once

// Lines still built as styled text. They travel as plain log events whose words carry the
// style sequences (see log_event.h): new code emits events with a tone instead, and once no
// engine file builds styled text, the styles live only with the front ends' renderer.

#include <string>
#include <string_view>

#include "engine/support/log_event.h"

namespace zek {

namespace Style {
inline constexpr std::string_view RESET = "\x1b[0m";
inline constexpr std::string_view BOLD = "\x1b[1m";
inline constexpr std::string_view DIM = "\x1b[2m";
inline constexpr std::string_view RED = "\x1b[91m";
inline constexpr std::string_view GREEN = "\x1b[92m";
inline constexpr std::string_view YELLOW = "\x1b[93m";
inline constexpr std::string_view BLUE = "\x1b[94m";
inline constexpr std::string_view MAGENTA = "\x1b[95m";
inline constexpr std::string_view CYAN = "\x1b[96m";
inline constexpr std::string_view WHITE = "\x1b[97m";
inline constexpr std::string_view BG_DARK = "\x1b[48;5;236m";
}  // namespace Style

std::string header(std::string_view text);
std::string success(std::string_view text);
std::string error(std::string_view text);
std::string warning(std::string_view text);
std::string info(std::string_view text);
std::string device(std::string_view text);

// "[███░░…] " and the percentage right-aligned in five characters with one decimal.
std::string progress_bar(double current, double total, int width = 40);

// Line conventions: operation lines indented by three blanks, list items by five,
// a header preceded by an empty line, in-place progress starting with a carriage return.
namespace console {
inline constexpr int OP_INDENT = LOG_OP_INDENT;
inline constexpr int ITEM_INDENT = LOG_ITEM_INDENT;
void print(std::string_view text);                 // text and a line feed
void line(std::string_view text, int indent = OP_INDENT);
void heading(std::string_view title);             // empty line, then the styled header
void progress(std::string_view text);             // "\r" + text, no line feed
void blank();
}  // namespace console

}  // namespace zek
