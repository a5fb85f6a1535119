/*
 * Turns log events into console text and writes it to the current sink. The helpers in namespace
 * console log their text; the renderer receives events, builds each one's bytes and hands them to
 * the sink, and the standard sink filters them for its stream. The current sink is shared state
 * behind a mutex. The renderer is registered once, by the first call to install_console_renderer
 * or to either function that gets or sets the sink.
 */
#include "collect/console_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "engine/support/text.h"
#include "platform/terminal.h"

namespace zek {
namespace {

std::string wrap(std::string_view colour, std::string_view prefix, std::string_view text) {
  std::string out;
  out.reserve(colour.size() + prefix.size() + text.size() + Style::RESET.size());
  out.append(colour).append(prefix).append(text).append(Style::RESET);
  return out;
}


std::string toned(Tone tone, std::string_view text) {
  switch (tone) {
    case Tone::plain: return std::string(text);
    case Tone::header: return header(text);
    case Tone::success: return success(text);
    case Tone::error: return error(text);
    case Tone::warning: return warning(text);
    case Tone::info: return info(text);
    case Tone::device: return device(text);
    case Tone::dim: return std::string(Style::DIM).append(text).append(Style::RESET);
  }
  // Reached only by a value outside the enumerators, which is shown without styling.
  return std::string(text);
}

// Guards the sink slot below; hold it for each read or replacement of the pointer. Both are
// function statics, so they are built on first use, even during start-up of other statics.
std::mutex& text_sink_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<ConsoleSink>& text_sink_slot() {
  static std::shared_ptr<ConsoleSink> slot = std::make_shared<StdoutSink>();
  return slot;
}

class ConsoleRenderer : public LogSink {
 public:
  // Fetches the sink for each event, so a replacement takes effect from the next one.
  void receive(const LogEvent& event) override { console_sink()->write(console_bytes(event)); }
};

}  // namespace

std::string header(std::string_view text) {
  // Bold goes outside the colour, and the single reset that wrap appends ends both.
  return std::string(Style::BOLD) + wrap(Style::CYAN, "", text);
}
std::string success(std::string_view text) { return wrap(Style::GREEN, "\u2713 ", text); }
std::string error(std::string_view text) { return wrap(Style::RED, "\u2717 ", text); }
std::string warning(std::string_view text) { return wrap(Style::YELLOW, "\u26a0 ", text); }
std::string info(std::string_view text) { return wrap(Style::BLUE, "\u2139 ", text); }
std::string device(std::string_view text) { return wrap(Style::MAGENTA, "\U0001F3CE ", text); }

std::string progress_bar(double current, double total, int width) {
  // A zero or negative total counts as no progress, which avoids dividing by zero.
  double fraction = total > 0 ? current / total : 0.0;
  if (width < 0) width = 0;
  // Rounds down, so the last block fills only when the work is complete: 3 of 8 at width 10 gives
  // 3.75, hence 3 full blocks, 7 light ones and " 37.5%". The limits below keep the bar at its
  // width when current is negative or exceeds the total.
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

// Built by appending: "literal" + std::string inserts at the front, which GCC 12 at -O3
// wrongly reports as an overlapping memcpy (-Wrestrict).
std::string console_bytes(const LogEvent& e) {
  std::string s;
  // The carriage return must be the very first byte, since terminal_text keeps it nowhere else. An
  // in-place event also omits the final newline, so the next one can overwrite its line.
  if (e.in_place) s += '\r';
  if (e.tone == Tone::header) s += '\n';
  s.append(static_cast<std::size_t>(e.indent > 0 ? e.indent : 0), ' ');
  if (e.meter) {
    s.append(progress_bar(e.meter->done, e.meter->total, e.meter->width));
    if (!e.text.empty()) s += ' ';
  }
  s.append(toned(e.tone, e.text));
  if (!e.emphasis.empty()) s.append(Style::BOLD).append(e.emphasis).append(Style::RESET);
  if (!e.in_place) s += '\n';
  return s;
}

std::string terminal_text(std::string_view text, bool colour) {
  static constexpr std::array<std::string_view, 12> ours{
      Style::RESET, Style::BOLD,    Style::DIM,  Style::RED,   Style::GREEN,   Style::YELLOW,
      Style::BLUE,  Style::MAGENTA, Style::CYAN, Style::WHITE, Style::BG_DARK, "\x1b[2K"};
  // The callback tells how many bytes to keep from position i: a leading carriage return or one of
  // our own sequences passes whole, and 0 leaves the byte to printable_text's own rule.
  std::string out = printable_text(text, [](std::string_view t, std::size_t i) -> std::size_t {
    if (t[i] == '\r') return i == 0 ? 1 : 0;
    for (std::string_view seq : ours)
      if (t.substr(i, seq.size()) == seq) return seq.size();
    return 0;
  });
  if (colour) return out;
  // Without colour the sequences kept above go; a '\x1b' left in `out` is always one of them,
  // since every other escape became '?'.
  std::string plain;
  plain.reserve(out.size());
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b') {
      std::size_t len = 0;
      // Finds the length of the sequence starting here so it is skipped as a whole: "\x1b[2K"
      // takes four bytes, and dropping the escape alone would leave "[2K" in the text.
      for (std::string_view seq : ours)
        if (std::string_view(out).substr(i, seq.size()) == seq) len = seq.size();
      if (len > 0) {
        i += len;
        continue;
      }
    }
    plain += out[i++];
  }
  return plain;
}

bool colour_wanted(bool stream_is_terminal) {
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset; any other value, even "0", turns colour off.
  return stream_is_terminal && (no_color == nullptr || *no_color == '\0');
}

// Colour is decided once, for the chosen stream, so redirecting stdout does not affect a sink on
// stderr. Later changes to NO_COLOR have no effect on an existing sink.
StdoutSink::StdoutSink(bool to_stderr)
    : to_stderr_(to_stderr),
      colour_(colour_wanted(to_stderr ? platform::stderr_is_terminal()
                                      : platform::stdout_is_terminal())) {}

void StdoutSink::write(std::string_view text) {
  std::FILE* f = to_stderr_ ? stderr : stdout;
  const std::string shown = terminal_text(text, colour_);
  std::fwrite(shown.data(), 1, shown.size(), f);
  // In-place progress has no newline, so without the flush it could sit in the buffer unseen.
  std::fflush(f);
}

// Returns the replaced sink so that a caller can put it back later. Passing null installs a fresh
// standard output sink, so the slot is never left empty.
std::shared_ptr<ConsoleSink> set_console_sink(std::shared_ptr<ConsoleSink> sink) {
  install_console_renderer();
  std::lock_guard lock(text_sink_mutex());
  auto previous = text_sink_slot();
  text_sink_slot() = sink ? std::move(sink) : std::make_shared<StdoutSink>();
  return previous;
}

std::shared_ptr<ConsoleSink> console_sink() {
  install_console_renderer();
  // The lock covers only the copy of the pointer. Writing happens after it is released, and the
  // copy keeps the sink alive even if another thread replaces it meanwhile.
  std::lock_guard lock(text_sink_mutex());
  return text_sink_slot();
}

void install_console_renderer() {
  static std::once_flag once;
  // Repeated and concurrent calls register one renderer, so the sink functions can call this
  // freely.
  std::call_once(once, [] { set_default_log_sink(std::make_shared<ConsoleRenderer>()); });
}

namespace console {

void print(std::string_view text) { log_line("console", Tone::plain, std::string(text), 0); }

void line(std::string_view text, int indent) {
  log_line("console", Tone::plain, std::string(text), indent);
}

void heading(std::string_view title) { log_heading("console", std::string(title)); }

void progress(std::string_view text) { log_progress("console", std::string(text)); }

void blank() { log_blank("console"); }

}  // namespace console
}  // namespace zek
