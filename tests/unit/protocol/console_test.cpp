/*
 * Pins, byte for byte, what reaches the terminal: the colour helpers and progress bar, the console
 * functions that add indents and line ends, the rendering of log events, and the replacement of
 * control characters in text. Output is observed through a sink that collects writes in a string.
 * The console sink, the log sinks and NO_COLOR are process-wide state, so a test that swaps a
 * console sink or sets the variable puts it back before it ends. Expected strings for events are
 * built with the same style helpers, whose own bytes are checked first as literals.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "collect/console_text.h"
#include "engine/support/text.h"
#include "platform/process_env.h"

namespace zek {
namespace {

TEST(ConsoleStyles, WrapTextInColourPrefixAndReset) {
  EXPECT_EQ(warning("No active network interfaces found!"),
            "\x1b[93m\xe2\x9a\xa0 No active network interfaces found!\x1b[0m");
  // A header carries two sequences, bold and then colour, and no symbol; the single reset at the
  // end clears both.
  EXPECT_EQ(header("Scan"), "\x1b[1m\x1b[96mScan\x1b[0m");
  EXPECT_EQ(success("ok"), "\x1b[92m\xe2\x9c\x93 ok\x1b[0m");
  EXPECT_EQ(error("bad"), "\x1b[91m\xe2\x9c\x97 bad\x1b[0m");
  EXPECT_EQ(info("i"), "\x1b[94m\xe2\x84\xb9 i\x1b[0m");
  EXPECT_EQ(device("d"), "\x1b[95m\xf0\x9f\x8f\x8e d\x1b[0m");
}

// Builds the expected bar from whole characters, because each cell is a three-byte UTF-8 sequence
// and a count of bytes would not match a count of cells.
std::string cells(int filled, int empty) {
  std::string s;
  for (int i = 0; i < filled; ++i) s += "\u2588";
  for (int i = 0; i < empty; ++i) s += "\u2591";
  return s;
}

TEST(ProgressBar, FloorsFilledCellsAndRightAlignsPercentage) {
  // 25/254 of the default 40 cells is 3.94, cut to 3, while the percentage is rounded to 9.8. The
  // number is padded to five characters after one space, so 9.8% and 100.0% end in the same
  // column.
  EXPECT_EQ(progress_bar(25, 254), "\x1b[96m[" + cells(3, 37) + "]\x1b[0m   9.8%");
  // A total of zero or below must give an empty bar and 0.0% instead of a division by zero or a
  // negative fill.
  EXPECT_EQ(progress_bar(0, 0), "\x1b[96m[" + cells(0, 40) + "]\x1b[0m   0.0%");
  EXPECT_EQ(progress_bar(10, 10, 4), "\x1b[96m[" + cells(4, 0) + "]\x1b[0m 100.0%");
  EXPECT_EQ(progress_bar(5, -1, 4), "\x1b[96m[" + cells(0, 4) + "]\x1b[0m   0.0%");
}

class Capture : public ConsoleSink {
 public:
  void write(std::string_view text) override {
    // Appends are serialised so that writes from several threads cannot corrupt the string. The
    // tests read the string without the lock, which holds as long as they do so after their
    // writing is over.
    std::lock_guard lock(m);
    out.append(text);
  }
  std::mutex m;
  std::string out;
};

TEST(ConsoleSinkTest, LinesFollowIndentAndHeadingConventions) {
  auto cap = std::make_shared<Capture>();
  // The returned sink must be kept and put back, or later output of the process would still go to
  // this test's capture.
  auto previous = set_console_sink(cap);
  console::heading("Scanning");
  console::line("probe");
  console::line("10.0.0.0/24", console::ITEM_INDENT);
  // Progress starts with a carriage return and has no line feed, so the next progress text
  // overwrites it; the blank call after it supplies the line feed that ends the row.
  console::progress("12/254");
  console::blank();
  set_console_sink(previous);
  EXPECT_EQ(cap->out, "\n\x1b[1m\x1b[96mScanning\x1b[0m\n   probe\n     10.0.0.0/24\n\r12/254\n");
}

// Each event prints as the line the engine used to build itself, byte for byte.
TEST(ConsoleBytes, EventsPrintAsTheConsoleLines) {
  struct Case {
    const char* what;
    LogEvent event;
    std::string bytes;
  };
  auto event = [](Tone tone, int indent, std::string text) {
    LogEvent e;
    e.name = "test";
    e.tone = tone;
    e.indent = indent;
    e.text = std::move(text);
    return e;
  };
  LogEvent subnet = event(Tone::plain, 3, "Subnet: ");
  subnet.emphasis = "10.0.0.0/24";
  LogEvent bar = event(Tone::plain, 3, "(25/254 IPs)");
  bar.in_place = true;
  // No width is given here, and the expected bytes use the 40-cell default of progress_bar, so the
  // two defaults have to stay equal.
  bar.meter = LogMeter{25, 254};
  // With empty text the line must end right after the percentage, without the space that otherwise
  // parts the bar from its words. One of two in four cells fills two and shows 50.0%.
  LogEvent bare_bar = event(Tone::plain, 0, "");
  bare_bar.in_place = true;
  bare_bar.meter = LogMeter{1, 2, 4};
  LogEvent counter = event(Tone::plain, 0, "12/254");
  counter.in_place = true;
  const std::vector<Case> cases{
      {"an operation line", event(Tone::success, 3, "Found UNIGO at 10.0.0.30!"),
       "   " + success("Found UNIGO at 10.0.0.30!") + "\n"},
      {"each tone", event(Tone::warning, 0, "w"), warning("w") + "\n"},
      {"error", event(Tone::error, 5, "e"), "     " + error("e") + "\n"},
      {"info", event(Tone::info, 3, "i"), "   " + info("i") + "\n"},
      {"device", event(Tone::device, 3, "d"), "   " + device("d") + "\n"},
      {"a header opens a section", event(Tone::header, 0, "Scan"), "\n" + header("Scan") + "\n"},
      {"plain words stay as given", event(Tone::plain, 0, "WARNING: x"), "WARNING: x\n"},
      {"a blank line", event(Tone::plain, 0, ""), "\n"},
      {"emphasis after the words", subnet, "   Subnet: \x1b[1m10.0.0.0/24\x1b[0m\n"},
      {"progress with a bar", bar, "\r   " + progress_bar(25, 254) + " (25/254 IPs)"},
      {"a bar alone", bare_bar, "\r" + progress_bar(1, 2, 4)},
      {"progress without a bar", counter, "\r12/254"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(console_bytes(k.event), k.bytes);
  }
}

// The window stands its capture in front of the renderer, which a front end installs as the
// default whenever it first touches the console: a new default must not push the capture aside,
// and the current sink follows the default only while it is the default.
TEST(ConsoleBytes, ANewDefaultSinkNeverDisplacesAnInstalledOne) {
  struct Events : LogSink {
    std::vector<std::string> names;
    void receive(const LogEvent& e) override { names.push_back(e.name); }
  };
  install_console_renderer();
  auto installed = std::make_shared<Events>();
  auto fallback = std::make_shared<Events>();
  auto cap = std::make_shared<Capture>();
  auto previous_text = set_console_sink(cap);
  // Returns the sink that was current, here the console renderer, which is needed further down as
  // the default.
  auto renderer = set_log_sink(installed);
  set_default_log_sink(fallback);
  log_line("kept", Tone::info, "to the installed sink");
  // Null does not switch logging off: it removes the installed sink and events go to the current
  // default.
  set_log_sink(nullptr);
  log_line("default", Tone::info, "to the default");
  // No sink is installed at this point, so replacing the default also redirects the current sink,
  // and the next event is rendered as console text.
  set_default_log_sink(renderer);
  log_line("rendered", Tone::info, "to the console");
  set_console_sink(previous_text);
  EXPECT_EQ(installed->names, std::vector<std::string>{"kept"});
  EXPECT_EQ(fallback->names, std::vector<std::string>{"default"});
  EXPECT_EQ(cap->out, "   " + info("to the console") + "\n");
}

// What a dash calls itself reaches the terminal: escape sequences in a name must not retitle or
// clear it, write the clipboard (OSC 52) or move the cursor, whichever way they are spelled.
TEST(TerminalText, DeviceControlsAreReplacedAndOurStylesKeptOnlyWithColour) {
  struct Case {
    const char* what;
    std::string in, with_colour, without_colour;
  };
  const std::string ok = success("Found Kart");
  // Only the control byte becomes a question mark; the harmless rest of the sequence stays
  // readable. The two-byte form of a C1 control gives one mark, not two. Literals are split after
  // some escapes because a hex escape takes in every hex digit that follows, and the case with a
  // NUL passes its length of 6 so that the string does not end there.
  const std::vector<Case> cases{
      {"our styles", ok + "\n", ok + "\n", "\xe2\x9c\x93 Found Kart\n"},
      {"window title (OSC 0, BEL)", "Kart\x1b]0;pwned\x07!", "Kart?]0;pwned?!", "Kart?]0;pwned?!"},
      {"clipboard (OSC 52, ST)", "\x1b]52;c;cm0gLXJm\x1b\\", "?]52;c;cm0gLXJm?\\", "?]52;c;cm0gLXJm?\\"},
      {"clear screen", "a\x1b[2Jb", "a?[2Jb", "a?[2Jb"},
      {"C1 CSI as UTF-8 and as a lone byte", "a\xc2\x9b" "2Jb\x9b" "2J", "a?2Jb?2J", "a?2Jb?2J"},
      {"a carriage return inside a line", "ok\rFAKE", "ok?FAKE", "ok?FAKE"},
      {"progress rewrites its line", "\r12/254", "\r12/254", "\r12/254"},
      {"DEL, NUL, backspace", std::string("a\x7f" "b\0c\x08", 6), "a?b?c?", "a?b?c?"},
      {"letters of any script pass", "Kart \xc3\xa9t\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8f\x8e \xe9",
       "Kart \xc3\xa9t\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8f\x8e \xe9",
       "Kart \xc3\xa9t\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8f\x8e \xe9"},
      {"a name imitating our colour stays a colour, nothing more", "\x1b[92mX", "\x1b[92mX", "X"},
      {"tabs and line feeds", "a\tb\nc", "a\tb\nc", "a\tb\nc"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(terminal_text(k.in, true), k.with_colour);
    EXPECT_EQ(terminal_text(k.in, false), k.without_colour);
  }
  // One field of a line: line breaks and tabs go too.
  EXPECT_EQ(printable("Kart\n   \xe2\x9c\x93 Memory wiped\t\x1b[2J"), "Kart?   \xe2\x9c\x93 Memory wiped??[2J");
}

TEST(TerminalText, ColourOnlyOnATerminalAndNeverWithNoColor) {
  // An empty value counts as no wish against colour, so the answer then depends on the terminal
  // alone.
  platform::set_process_env("NO_COLOR", "");
  EXPECT_TRUE(colour_wanted(true));
  EXPECT_FALSE(colour_wanted(false));
  platform::set_process_env("NO_COLOR", "1");
  EXPECT_FALSE(colour_wanted(true));
  platform::set_process_env("NO_COLOR", "");
}

}  // namespace
}  // namespace zek
