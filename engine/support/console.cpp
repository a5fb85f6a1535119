/*
 * Builds terminal-styled strings and passes console output on as log events. The styling functions
 * put a colour, and in most cases a symbol, before the words and a reset after them, so the style
 * does not leak into what follows. They only return strings; the functions in the console
 * namespace emit, under the event name "console".
 */
#include "engine/support/console.h"

#include <cmath>
#include <cstdio>

namespace zek {
namespace {

std::string wrap(std::string_view colour, std::string_view prefix, std::string_view text) {
  std::string out;
  out.reserve(colour.size() + prefix.size() + text.size() + Style::RESET.size());
  out.append(colour).append(prefix).append(text).append(Style::RESET);
  return out;
}

}  // namespace

std::string header(std::string_view text) {
  // Bold goes in front of wrap's result, whose closing reset ends both it and the cyan.
  return std::string(Style::BOLD) + wrap(Style::CYAN, "", text);
}
std::string success(std::string_view text) { return wrap(Style::GREEN, "\u2713 ", text); }
std::string error(std::string_view text) { return wrap(Style::RED, "\u2717 ", text); }
std::string warning(std::string_view text) { return wrap(Style::YELLOW, "\u26a0 ", text); }
std::string info(std::string_view text) { return wrap(Style::BLUE, "\u2139 ", text); }
std::string device(std::string_view text) { return wrap(Style::MAGENTA, "\U0001F3CE ", text); }

std::string progress_bar(double current, double total, int width) {
  // A total of zero or less shows 0.0% instead of dividing.
  double fraction = total > 0 ? current / total : 0.0;
  if (width < 0) width = 0;
  // Rounds down: 1 of 3 at width 40 fills 13 cells and leaves 27 light. The clamps below bound the
  // cells only, so 3 of 2 draws a full bar beside 150.0%.
  long filled = static_cast<long>(std::floor(width * fraction));
  if (filled < 0) filled = 0;
  if (filled > width) filled = width;
  std::string bar;
  for (long i = 0; i < filled; ++i) bar += "\u2588";
  for (long i = filled; i < width; ++i) bar += "\u2591";
  char pct[32];
  std::snprintf(pct, sizeof pct, "%5.1f%%", fraction * 100.0);
  return std::string(Style::CYAN) + "[" + bar + "]" + std::string(Style::RESET) + " " + pct;
}

namespace console {

// The words keep their style sequences: a plain event, which the renderer prints as it is.
void print(std::string_view text) { log_line("console", Tone::plain, std::string(text), 0); }

void line(std::string_view text, int indent) {
  log_line("console", Tone::plain, std::string(text), indent);
}

void heading(std::string_view title) { log_heading("console", std::string(title)); }

void progress(std::string_view text) { log_progress("console", std::string(text)); }

void blank() { log_blank("console"); }

}  // namespace console
}  // namespace zek
