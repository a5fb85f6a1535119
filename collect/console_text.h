#pragma once

// The console as the CLI and the window print it: log events turned into today's lines
// (symbols, terminal colours, indents, progress rewritten in place), and the one text sink
// those lines go through. What reaches a terminal or a pipe goes through terminal_text: only
// this program's own style sequences survive, and only where colour is wanted.

#include <memory>
#include <string>
#include <string_view>

#include "engine/support/log_event.h"

namespace zek {

// The terminal styles of this program's lines; terminal_text keeps these and no others.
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

// A tone's look: its colour and symbol ("\u2713 " for success) around the words.
std::string header(std::string_view text);
std::string success(std::string_view text);
std::string error(std::string_view text);
std::string warning(std::string_view text);
std::string info(std::string_view text);
std::string device(std::string_view text);

// "[███░░…] " and the percentage right-aligned in five characters with one decimal.
std::string progress_bar(double current, double total, int width = 40);

// The bytes a console shows for an event: a line ends with a line feed, a header is preceded
// by an empty line, an in-place line starts with a carriage return and has no line end.
std::string console_bytes(const LogEvent& event);

// Where console lines go. write() receives the text exactly as printed, including the
// trailing line feed or a leading carriage return for progress rewritten in place.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void write(std::string_view text) = 0;
};

// What is written to a terminal or a pipe: every control character a device or a file name
// may have brought is replaced (see printable_text), line feeds and tabs are kept, a carriage
// return only as the first character (progress rewritten in place), and this program's own
// style sequences are kept when `colour`, dropped otherwise.
std::string terminal_text(std::string_view text, bool colour);

// Whether colour codes go to a stream: only to a terminal, and never while NO_COLOR is set
// (to anything but the empty text).
bool colour_wanted(bool stream_is_terminal);

// Writes to standard output (standard error), flushing each piece, through terminal_text;
// colour only when that stream is a terminal.
class StdoutSink : public ConsoleSink {
 public:
  explicit StdoutSink(bool to_stderr = false);
  void write(std::string_view text) override;

 private:
  bool to_stderr_;
  bool colour_;
};

// Installs the process-wide text sink (nullptr restores standard output); returns the
// previous one. Both also install the renderer, so what the engine says reaches the sink.
std::shared_ptr<ConsoleSink> set_console_sink(std::shared_ptr<ConsoleSink> sink);
std::shared_ptr<ConsoleSink> console_sink();

// Makes the console renderer the default log sink: every event goes, as console_bytes, to
// the text sink. Idempotent; a front end calls it before the engine says anything.
void install_console_renderer();

// The front ends' own console lines, as plain events named "console": the words as given
// (which may carry the styles above), so the window's log takes them too. Operation lines
// are indented by three blanks, list items by five; a heading is preceded by an empty line
// and in-place progress starts with a carriage return.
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
