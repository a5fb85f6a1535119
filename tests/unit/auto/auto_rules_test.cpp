// Auto mode's pure rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collect/auto_rules.h"

namespace zek {
namespace {

// Each row gives the three flags in the order auto_cycle_action takes them, then the expected
// action. All three are bool, so swapped flags would still compile and only the expected word
// would show the mistake.
struct ActionCase {
  bool scan_only, downloaded, queued;
  const char* action;
};

class AutoCycleAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(AutoCycleAction, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(auto_cycle_action(c.scan_only, c.downloaded, c.queued), c.action);
}

// The rows fix the precedence. A downloaded session is skipped whatever the other flags are,
// scan_only then gives "found" even when the session is queued, and only a session with no flag
// set gives "queue".
INSTANTIATE_TEST_SUITE_P(Table, AutoCycleAction,
                         ::testing::Values(ActionCase{false, true, false, "skip"},
                                           ActionCase{true, true, true, "skip"},
                                           ActionCase{true, false, false, "found"},
                                           ActionCase{true, false, true, "found"},
                                           ActionCase{false, false, true, "skip"},
                                           ActionCase{false, false, false, "queue"}));

TEST(AutoStatusText, CombinesScanningAndTransfers) {
  // The first flag selects the prefix: false gives "Auto:", true gives "Auto Scan:".
  EXPECT_EQ(auto_combined_status(false, true, true, 3).text,
            "Auto: scanning + downloading (3 queued)");
  EXPECT_EQ(auto_combined_status(true, false, false, 2).text, "Auto Scan: 2 in queue");
  auto idle = auto_combined_status(false, false, false, 0);
  EXPECT_EQ(idle.text, "Auto: idle \u2014 waiting for next scan");
  EXPECT_EQ(idle.color, "success");
  EXPECT_FALSE(idle.pulse);
}

TEST(AutoStatusText, CountdownNeverNegative) {
  // 125.7 seconds is two minutes and 5.7 seconds. The fraction is cut, not rounded, so the text
  // reads 2:05 and not 2:06.
  EXPECT_EQ(auto_countdown_text(false, 125.7, true, 4),
            "Auto mode active  \u2022  Next scan in 2:05  \u2022  downloading (4 queued)");
  EXPECT_EQ(auto_countdown_text(true, -3, false, 0), "Auto Scan active  \u2022  Next scan in 0:00");
}

TEST(AutoInterval, OnlyAUsableNumberOfMinutesRuns) {
  const double inf = std::numeric_limits<double>::infinity();
  // NaN fails every ordinary comparison, so a plain range test can let it through; it needs its
  // own case. 1440.5 lies just above the largest accepted value, 1440.
  for (double bad : {0.0, -1.0, std::nan(""), inf, -inf, 1440.5}) {
    EXPECT_TRUE(check_auto_interval(bad).has_value()) << bad;
    const UsableInterval used = usable_auto_interval(bad);
    EXPECT_EQ(used.minutes, DEFAULT_AUTO_INTERVAL_MIN) << bad;
    EXPECT_NE(used.warning.find("Using 5 minutes."), std::string::npos) << used.warning;
  }
  for (double good : {0.0005, 2.5, 1440.0}) {
    EXPECT_FALSE(check_auto_interval(good).has_value()) << good;
    const UsableInterval used = usable_auto_interval(good);
    EXPECT_EQ(used.minutes, good);
    EXPECT_TRUE(used.warning.empty());
  }
}

TEST(AutoOwned, EmptyOwnedKeepsAll) {
  // An empty owned list means no restriction. Otherwise the result is the intersection: "c" is
  // owned but was not offered, so it is not added.
  EXPECT_EQ(filter_owned({"a", "b"}, {}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(filter_owned({"a", "b"}, {"b", "c"}), (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace zek
