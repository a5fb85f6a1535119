/*
 * Routes the commands' text to the two standard streams and starts engine work under the lock.
 * Human lines and errors share one writer, while JSON goes to standard output untouched by it. The
 * json flag must be set before with_engine runs, because the engine's console sink is picked
 * there.
 */
#include "cli/cli_common.h"

#include <cstdio>
#include <iostream>

#include "collect/engine_session.h"
#include "platform/ipv4.h"
#include "platform/terminal.h"

namespace zek::cli {

namespace {

std::FILE* human_stream(const Output& out) { return out.json ? stderr : stdout; }

// Every human line goes out as the console sink writes: control characters a device name
// brought replaced, colour only on a terminal without NO_COLOR.
void put_line(std::FILE* f, const std::string& text) {
  const bool terminal = f == stderr ? platform::stderr_is_terminal() : platform::stdout_is_terminal();
  const std::string shown = terminal_text(text, colour_wanted(terminal)) + "\n";
  std::fwrite(shown.data(), 1, shown.size(), f);
  std::fflush(f);
}

}  // namespace

void Output::line(const std::string& text) const { put_line(human_stream(*this), text); }

void Output::error(const std::string& text) const { put_line(stderr, text); }

void Output::emit_json(const Json& value, bool one_line) const {
  // An indent of -1 keeps the value on one line, 2 spreads it out; the replace handler substitutes
  // U+FFFD for invalid UTF-8, where the default one would throw.
  std::string text = value.dump(one_line ? -1 : 2, ' ', false, Json::error_handler_t::replace);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Output::progress(const std::string& text) const {
  if (!terminal || json) return;
  // Erasing the line first keeps a shorter text from leaving the tail of a longer one; without a
  // newline, the text stays until end_progress clears it.
  const std::string shown = "\r\x1b[2K" + terminal_text(text, colour_wanted(true));
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

void Output::end_progress() const {
  if (!terminal || json) return;
  std::fputs("\r\x1b[2K", stdout);
  std::fflush(stdout);
}

int with_engine(const Output& out, const std::function<int(MychronDownloader&)>& body) {
  if (out.json) set_console_sink(std::make_shared<StdoutSink>(/*to_stderr=*/true));
  return run_with_locked_engine(body, [&out](const std::filesystem::path& lock_file) {
    out.error("Another copy of ZEK is already running (lock file " + lock_file.string() +
              "). Close it and try again.");
    return int(EXIT_LOCKED);
  });
}

bool is_ipv4(const std::string& text) { return platform::is_ipv4(text); }

}  // namespace zek::cli
