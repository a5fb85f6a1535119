/*
 * Checks the window's small display rules, which turn plain values into texts, widths and badge
 * styles, and the log buffer, which keeps a limited number of entries and accepts them from
 * several threads.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/rules/frame_rules.h"
#include "ui/rules/log_buffer.h"

namespace zek {
namespace {

using json = nlohmann::ordered_json;

// 1572864 bytes over 1048576 give "1.5 MB", and 125.5 seconds give "2:05" with the fraction cut.
// The file count is left out while nothing is downloaded, even with a total of 4.
TEST(StatsText, JoinsThePiecesThatApply) {
  EXPECT_EQ(stats_summary_text(0, 0, 0, 125.5), "2:05 elapsed");
  EXPECT_EQ(stats_summary_text(3, 10, 1572864, 61.0),
            "3/10 files downloaded  \u2022  1.5 MB  \u2022  1:01 elapsed");
  EXPECT_EQ(stats_summary_text(0, 4, 1048576, std::nullopt), "1.0 MB");
  EXPECT_EQ(stats_summary_text(0, 0, 0, 3725.0), "62:05 elapsed");  // minutes have no upper limit
}

TEST(StatsText, NothingToSayLeavesTheTextAlone) {
  EXPECT_EQ(stats_summary_text(0, 5, 0, std::nullopt), std::nullopt);
}

struct WidthCase {
  json stored;
  int width;
};

class SidebarWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(SidebarWidth, StoredValueIsReadAndClamped) {
  EXPECT_EQ(sidebar_width_from_config(GetParam().stored), GetParam().width);
}

// Numbers and numeric text are held between 220 and 560, and 250.9 is cut to 250. Unreadable text
// and null give 290. The 1e300 case does not fit an int, so it has to be limited before
// conversion.
INSTANTIATE_TEST_SUITE_P(Frame, SidebarWidth,
                         ::testing::Values(WidthCase{100, 220}, WidthCase{900, 560},
                                           WidthCase{333, 333}, WidthCase{250.9, 250},
                                           WidthCase{"300", 300}, WidthCase{"wide", 290},
                                           WidthCase{json(), 290}, WidthCase{1e300, 560},
                                           WidthCase{-5, 220}));

TEST(Frame, OpenFlagDefaultsToTrueWhenAbsent) {
  EXPECT_TRUE(truth_value(json(), true));
  EXPECT_FALSE(truth_value(false, true));
  EXPECT_FALSE(truth_value(0, true));
  EXPECT_TRUE(truth_value("yes", false));
}

TEST(Frame, BadgesKeepFixedColoursAndUnknownStatesLookOffline) {
  EXPECT_EQ(badge_style_of("wedged").label, "RESTART DASH");
  EXPECT_EQ(badge_style_of("online").background, "#0d2818");
  EXPECT_EQ(badge_style_of("whatever").label, "Offline");
  EXPECT_EQ(device_count_text(2, 3), "  2/3 online");
}

// The default capacity is 10000, so the 10001st append pushes out entry "1" and "2" becomes the
// oldest.
TEST(LogBuffer, EntryTenThousandAndOneDropsTheFirst) {
  LogBuffer log;
  for (int i = 1; i <= 10001; ++i) log.append(LogBuffer::format_entry("10:00:00", std::to_string(i)));
  auto all = log.snapshot();
  ASSERT_EQ(all.size(), 10000u);
  EXPECT_EQ(all.front(), "[10:00:00]  2");
  EXPECT_EQ(all.back(), "[10:00:00]  10001");
}

TEST(LogBuffer, ConcurrentAppendsAreAllKept) {
  // The capacity is far above the 4 × 2000 = 8000 appends, so a lower count can only mean lost
  // entries, not dropped old ones.
  LogBuffer log(100000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log] {
      for (int i = 0; i < 2000; ++i) log.append("x");
    });
  for (int i = 0; i < 50; ++i) (void)log.snapshot();  // a reader meanwhile
  for (auto& th : threads) th.join();
  EXPECT_EQ(log.size(), 8000u);
}

}  // namespace
}  // namespace zek
