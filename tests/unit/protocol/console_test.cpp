#include <gtest/gtest.h>

#include <mutex>

#include "engine/support/console.h"
#include "engine/support/text.h"
#include "platform/process_env.h"

namespace zek {
namespace {

TEST(ConsoleStyles, WrapTextInColourPrefixAndReset) {
  EXPECT_EQ(warning("No active network interfaces found!"),
            "\x1b[93m\xe2\x9a\xa0 No active network interfaces found!\x1b[0m");
  EXPECT_EQ(header("Scan"), "\x1b[1m\x1b[96mScan\x1b[0m");
  EXPECT_EQ(success("ok"), "\x1b[92m\xe2\x9c\x93 ok\x1b[0m");
  EXPECT_EQ(error("bad"), "\x1b[91m\xe2\x9c\x97 bad\x1b[0m");
  EXPECT_EQ(info("i"), "\x1b[94m\xe2\x84\xb9 i\x1b[0m");
  EXPECT_EQ(device("d"), "\x1b[95m\xf0\x9f\x8f\x8e d\x1b[0m");
}

std::string cells(int filled, int empty) {
  std::string s;
  for (int i = 0; i < filled; ++i) s += "\u2588";
  for (int i = 0; i < empty; ++i) s += "\u2591";
  return s;
}

TEST(ProgressBar, FloorsFilledCellsAndRightAlignsPercentage) {
  EXPECT_EQ(progress_bar(25, 254), "\x1b[96m[" + cells(3, 37) + "]\x1b[0m   9.8%");
  EXPECT_EQ(progress_bar(0, 0), "\x1b[96m[" + cells(0, 40) + "]\x1b[0m   0.0%");
  EXPECT_EQ(progress_bar(10, 10, 4), "\x1b[96m[" + cells(4, 0) + "]\x1b[0m 100.0%");
  EXPECT_EQ(progress_bar(5, -1, 4), "\x1b[96m[" + cells(0, 4) + "]\x1b[0m   0.0%");
}

class Capture : public ConsoleSink {
 public:
  void write(std::string_view text) override {
    std::lock_guard lock(m);
    out.append(text);
  }
  std::mutex m;
  std::string out;
};

TEST(ConsoleSinkTest, LinesFollowIndentAndHeadingConventions) {
  auto cap = std::make_shared<Capture>();
  auto previous = set_console_sink(cap);
  console::heading("Scanning");
  console::line("probe");
  console::line("10.0.0.0/24", console::ITEM_INDENT);
  console::progress("12/254");
  console::blank();
  set_console_sink(previous);
  EXPECT_EQ(cap->out, "\n\x1b[1m\x1b[96mScanning\x1b[0m\n   probe\n     10.0.0.0/24\n\r12/254\n");
}

// What a dash calls itself reaches the terminal: escape sequences in a name must not retitle or
// clear it, write the clipboard (OSC 52) or move the cursor, whichever way they are spelled.
TEST(TerminalText, DeviceControlsAreReplacedAndOurStylesKeptOnlyWithColour) {
  struct Case {
    const char* what;
    std::string in, with_colour, without_colour;
  };
  const std::string ok = success("Found Kart");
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
  platform::set_process_env("NO_COLOR", "");
  EXPECT_TRUE(colour_wanted(true));
  EXPECT_FALSE(colour_wanted(false));
  platform::set_process_env("NO_COLOR", "1");
  EXPECT_FALSE(colour_wanted(true));
  platform::set_process_env("NO_COLOR", "");
}

}  // namespace
}  // namespace zek
