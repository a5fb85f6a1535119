/*
 * Compares console output byte for byte: coloured text, the progress bar, and the line layout as
 * it reaches a sink. The first two return strings, while the layout functions write to a shared
 * sink that the last test swaps for a recording one.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "engine/support/console.h"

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

// Each cell takes three bytes in UTF-8, so cells are counted by repetition and not by string
// length.
std::string cells(int filled, int empty) {
  std::string s;
  for (int i = 0; i < filled; ++i) s += "\u2588";
  for (int i = 0; i < empty; ++i) s += "\u2591";
  return s;
}

TEST(ProgressBar, FloorsFilledCellsAndRightAlignsPercentage) {
  // 25 * 40 / 254 = 3.9, which fills three cells.
  EXPECT_EQ(progress_bar(25, 254), "\x1b[96m[" + cells(3, 37) + "]\x1b[0m   9.8%");
  // A total of zero or less shows an empty bar, with no division by it.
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
  // The sink is shared by the whole process, so the old one is put back below.
  auto previous = set_console_sink(cap);
  console::heading("Scanning");
  console::line("probe");
  console::line("10.0.0.0/24", console::ITEM_INDENT);
  console::progress("12/254");
  console::blank();
  set_console_sink(previous);
  // Progress starts with CR and adds no newline; the blank call ends its line.
  EXPECT_EQ(cap->out, "\n\x1b[1m\x1b[96mScanning\x1b[0m\n   probe\n     10.0.0.0/24\n\r12/254\n");
}

}  // namespace
}  // namespace zek
