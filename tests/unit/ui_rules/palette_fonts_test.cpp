/*
 * Checks colour blending, the two palettes, and the font sizes and families. The active palette
 * and the font scale are shared by the whole process, so the tests that switch them finish on the
 * dark palette and on scale 1.0.
 */
#include <gtest/gtest.h>

#include "ui/rules/fonts.h"
#include "ui/rules/palette.h"

namespace zek {
namespace {

struct LerpCase {
  const char* from;
  const char* to;
  double t;
  const char* expected;
};

class LerpHex : public ::testing::TestWithParam<LerpCase> {};

TEST_P(LerpHex, BlendsChannelsCutTowardZero) {
  const auto& c = GetParam();
  EXPECT_EQ(lerp_hex(c.from, c.to, c.t), c.expected);
}

// Values of t outside 0 to 1 are clamped. For #00838F to #00BCD4 at 0.5, green goes from 131 to
// 188, giving 159.5, cut to 159 (9f), and blue from 143 to 212, giving 177.5, cut to 177 (b1).
// Results are in lower case even when the input is not.
INSTANTIATE_TEST_SUITE_P(
    Palette, LerpHex,
    ::testing::Values(LerpCase{"#000000", "#ffffff", 0.5, "#7f7f7f"},
                      LerpCase{"#000000", "#ffffff", 1.7, "#ffffff"},
                      LerpCase{"#000000", "#ffffff", -0.3, "#000000"},
                      LerpCase{"#ffffff", "#000000", 0.5, "#7f7f7f"},  // 255 - 127.5 cut
                      LerpCase{"#00838F", "#00BCD4", 0.5, "#009fb1"},
                      LerpCase{"#00838f", "#00bcd4", 0.0, "#00838f"}));

TEST(Palette, BothPalettesHaveTheSameThirtyOneKeys) {
  ASSERT_EQ(DARK_PALETTE.size(), 31u);
  ASSERT_EQ(LIGHT_PALETTE.size(), 31u);
  for (const auto& [key, value] : DARK_PALETTE) {
    EXPECT_TRUE(LIGHT_PALETTE.count(key)) << key;
    EXPECT_EQ(value.size(), 7u) << key;
  }
}

TEST(Palette, RefillsTheSameMapInPlaceAndOnlyLowerCaseLightIsLight) {
  const Palette& held = COLORS;  // a holder taken before the switch sees the new colours
  refill_colors("light");
  EXPECT_EQ(held.at("bg_primary"), "#f5f5f5");
  EXPECT_EQ(&held, &COLORS);
  refill_colors("Light");
  EXPECT_EQ(held.at("bg_primary"), "#0a0a0a");
  // Light is loaded again first, so the unknown name has to switch the map back to dark and cannot
  // pass by leaving it unchanged.
  refill_colors("light");
  refill_colors("nonsense");
  EXPECT_EQ(held, DARK_PALETTE);
  // A missing key yields a fixed fallback colour instead of throwing.
  EXPECT_EQ(color("no_such_key"), "#ff00ff");
}

struct SizeRow {
  int size, small, medium, large;
};

class ScaledSizes : public ::testing::TestWithParam<SizeRow> {};

// The scale is passed in each call, so the results do not depend on what set_font_scale was last
// given.
TEST_P(ScaledSizes, MatchTheTableAtEveryScale) {
  const auto& r = GetParam();
  EXPECT_EQ(scaled_size(r.size, FONT_SCALES.at("small")), r.small);
  EXPECT_EQ(scaled_size(r.size, FONT_SCALES.at("medium")), r.medium);
  EXPECT_EQ(scaled_size(r.size, FONT_SCALES.at("large")), r.large);
}

INSTANTIATE_TEST_SUITE_P(Fonts, ScaledSizes,
                         ::testing::Values(SizeRow{8, 7, 8, 10}, SizeRow{9, 8, 9, 11},
                                           SizeRow{10, 8, 10, 12}, SizeRow{11, 9, 11, 13},
                                           SizeRow{12, 10, 12, 14}, SizeRow{13, 11, 13, 16},
                                           SizeRow{14, 12, 14, 17}, SizeRow{16, 14, 16, 19},
                                           SizeRow{18, 15, 18, 22}, SizeRow{22, 19, 22, 26}),
                         [](const auto& p) { return "size" + std::to_string(p.param.size); });

// 8.5 and 7.5 both become 8; rounding halves up would turn the first into 9. Results under 6 are
// raised to 6, even for size 0.
TEST(Fonts, HalvesGoToEvenAndNothingIsBelowSix) {
  EXPECT_EQ(scaled_size(10, 0.85), 8);  // 8.5
  EXPECT_EQ(scaled_size(5, 1.5), 8);    // 7.5
  EXPECT_EQ(scaled_size(3, 1.0), 6);
  EXPECT_EQ(scaled_size(0, 1.2), 6);
}

TEST(Fonts, ScaleFollowsTheSizeNameAndUnknownIsOne) {
  set_font_scale("small");
  EXPECT_EQ(scaled_size(10), 8);
  EXPECT_EQ(table_row_height(), 27);
  set_font_scale("large");
  EXPECT_EQ(table_row_height(), 38);
  set_font_scale("huge");
  EXPECT_DOUBLE_EQ(font_scale(), 1.0);
  EXPECT_EQ(table_row_height(), 32);
}

// The system is chosen by the second argument, so both branches are tested on any machine. A
// family without an alias passes through unchanged.
TEST(Fonts, MacAliasesIgnoreCaseAndOtherSystemsKeepTheFamily) {
  EXPECT_EQ(map_font_family_on("SEGOE UI BOLD", true), "SF Pro Text Bold");
  EXPECT_EQ(map_font_family_on("Segoe UI Black", true), "SF Pro Display Black");
  EXPECT_EQ(map_font_family_on("Consolas", true), "Menlo");
  EXPECT_EQ(map_font_family_on("Helvetica", true), "Helvetica");
  EXPECT_EQ(map_font_family_on("Segoe UI Bold", false), "Segoe UI Bold");
}

}  // namespace
}  // namespace zek
