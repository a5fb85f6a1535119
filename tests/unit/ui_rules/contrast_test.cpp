// Every text colour the window puts on a background reads at the track, in sunlight, in both
// themes: at least 4.5:1 (WCAG AA for body text), 3:1 for the small badges. The pairs below
// are the ones the window's widgets combine; a new widget pairing two keys belongs here too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/rules/frame_rules.h"
#include "ui/rules/palette.h"

namespace zek {
namespace {

struct Pairs {
  const char* where;
  std::vector<const char*> texts;
  std::vector<const char*> backgrounds;
};

// Disabled-looking states (a muted label on a busy button, a disabled field) are left out, as
// WCAG leaves out inactive controls.
const std::vector<Pairs> WINDOW_PAIRS = {
    {"session rows: plain and every second row",
     {"text_primary", "text_secondary", "text_muted", "accent", "accent_glow", "success", "error"},
     {"bg_secondary", "bg_row_alt"}},
    {"dash rows, table headings and their hover", {"accent", "text_muted"},
     {"bg_tertiary", "bg_hover"}},
    {"selected session row", {"accent_glow"}, {"bg_hover"}},
    {"header status line, session bar, dialog pages",
     {"text_primary", "text_secondary", "text_muted", "accent", "accent_glow", "success", "warning",
      "error"},
     {"bg_primary", "bg_secondary"}},
    {"sidebar cards: plain, selected, hovered", {"text_primary", "text_secondary", "text_muted"},
     {"bg_secondary", "bg_tertiary", "bg_hover"}},
    {"status bar, setup steps, dialog fields and tabs",
     {"text_primary", "text_secondary", "text_muted", "accent", "success", "warning", "error"},
     {"bg_tertiary"}},
    {"flat and secondary buttons", {"text_primary"}, {"btn_secondary", "btn_sec_hover", "btn_danger"}},
    {"header buttons, Clear and Remove under the pointer", {"text_secondary"},
     {"bg_hover", "btn_danger"}},
    {"accent-filled buttons, tabs and choices", {"btn_text"},
     {"btn_primary", "btn_hover", "accent", "accent_dim"}},
    {"Stop Auto Mode", {"btn_accent_text"}, {"btn_accent", "btn_accent_hover"}},
    {"Auto Mode and the format confirmation", {"btn_danger_text"}, {"btn_danger", "btn_danger_hover"}},
    {"setup chip", {"btn_success_text"}, {"btn_success", "btn_success_hover"}},
};

TEST(Contrast, EveryPairTheWindowUsesReadsInBothThemes) {
  for (const auto* palette : {&DARK_PALETTE, &LIGHT_PALETTE}) {
    const char* theme = palette == &DARK_PALETTE ? "dark" : "light";
    for (const auto& group : WINDOW_PAIRS)
      for (const char* text : group.texts)
        for (const char* background : group.backgrounds) {
          const double ratio = contrast_ratio(palette->at(text), palette->at(background));
          EXPECT_GE(ratio, 4.5) << theme << " " << text << " on " << background << " ("
                                << group.where << "): " << ratio;
        }
  }
}

TEST(Contrast, BadgesReadOnTheirOwnColours) {
  for (const char* state : {"online", "ongoing", "offline", "wedged"}) {
    const BadgeStyle& badge = badge_style_of(state);
    EXPECT_GE(contrast_ratio(badge.text, badge.background), 3.0) << state;
  }
}

TEST(Contrast, TheFormulaMatchesKnownRatios) {
  EXPECT_NEAR(contrast_ratio("#000000", "#ffffff"), 21.0, 1e-9);
  EXPECT_NEAR(contrast_ratio("#777777", "#ffffff"), 4.48, 0.01);
  EXPECT_NEAR(contrast_ratio("#123456", "#123456"), 1.0, 1e-9);
}

}  // namespace
}  // namespace zek
