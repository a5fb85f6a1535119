#pragma once

// The console as the CLI and the window print it: log events turned into today's lines
// (symbols, terminal colours, indents, progress rewritten in place), and the one text sink
// those lines go through. What reaches a terminal or a pipe goes through terminal_text: only
// this program's own style sequences survive, and only where colour is wanted.

#include <memory>
#include <string>
#include <string_view>

#include "engine/support/console.h"
#include "engine/support/log_event.h"

namespace zek {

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

}  // namespace zek
