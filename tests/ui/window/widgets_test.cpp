/*
 * Checks the small drawn widgets and the theme functions by their numbers: sizes, positions and
 * colours. Most animation tests call tick() or pulse() themselves, so the frame count is exact and
 * no clock is involved; one lets the real timer run. The palette and font scale are shared by the
 * whole process, so tests that depend on them set them first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QTest>

#include "tests/ui/window/qt_env.h"
#include "ui/theme.h"
#include "ui/widgets/gear_icon.h"
#include "ui/widgets/progress_bar.h"
#include "ui/widgets/pulsing_dot.h"

namespace zek {
namespace {

// Each frame covers 22% of the remaining distance, so the first step from 0 towards 0.5 is 0.5 *
// 0.22 = 0.11.
TEST(ProgressBar, EasesElevenHundredthsFirstThenSettlesExactly) {
  QWidget parent;
  ProgressBar bar(&parent, 200, 8, true);
  EXPECT_EQ(bar.size(), QSize(246, 14));  // room for the percentage, at least 14 high
  bar.set_progress(0.5);
  EXPECT_TRUE(bar.frame_pending());
  bar.tick();
  EXPECT_DOUBLE_EQ(bar.value(), 0.11);
  int frames = 1;
  // The cap of 1000 ends the loop with a failed check if the bar never settles, where it would
  // otherwise hang.
  while (bar.frame_pending() && frames < 1000) {
    bar.tick();
    ++frames;
  }
  EXPECT_FALSE(bar.frame_pending());  // no frames once the target is reached
  EXPECT_EQ(bar.value(), 0.5);        // exactly, not merely close
  EXPECT_EQ(bar.percentage_text(), "50%");
  // Easing alone would still be about 0.00003 short after 39 frames (0.5 * 0.78^39), so together
  // with the exact value above this requires a final snap to the target.
  EXPECT_LT(frames, 40);
}

TEST(ProgressBar, RealTimerFramesReachTheClampedTarget) {
  QWidget parent;
  ProgressBar bar(&parent);
  bar.set_progress(7.0);
  EXPECT_EQ(bar.target(), 1.0);
  ASSERT_TRUE(test::wait_until([&] { return !bar.frame_pending(); }));
  EXPECT_EQ(bar.value(), 1.0);
}

TEST(ProgressBar, IndeterminateSweepsAndSetProgressEasesFromZero) {
  QWidget parent;
  ProgressBar bar(&parent, 160, 6, true);
  bar.set_progress(0.8);
  while (bar.frame_pending()) bar.tick();
  bar.set_indeterminate(true);
  EXPECT_EQ(bar.value(), 0.0);
  EXPECT_DOUBLE_EQ(bar.highlight_position(), -0.32);
  EXPECT_EQ(bar.percentage_text(), "");
  // A sweep from -0.32 to past 1.0 takes 95 frames, then starts over.
  for (int i = 0; i < 94; ++i) bar.tick();
  // One tick before the restart, so the highlight is still near the right end; the next tick must
  // bring it back to its start.
  EXPECT_GT(bar.highlight_position(), 0.98);
  bar.tick();
  EXPECT_DOUBLE_EQ(bar.highlight_position(), -0.32);
  EXPECT_TRUE(bar.frame_pending());

  bar.set_progress(0.4);
  EXPECT_FALSE(bar.indeterminate());
  bar.tick();
  // The easing starts again from 0, giving 0.088. Had the earlier 0.8 been kept, the first frame
  // would have landed at 0.712.
  EXPECT_NEAR(bar.value(), 0.4 * 0.22, 1e-12);
}

// The fill is 0.02 * 200 = 4 pixels wide, but a circle as tall as the band spans 10. Pixel x = 7
// on the middle row lies between the two, so it tells a whole circle from a clipped one.
TEST(ProgressBar, FillNarrowerThanTheBandIsOneCircleAtTheLeft) {
  refill_colors("dark");
  QWidget parent;
  ProgressBar bar(&parent, 200, 10);
  bar.set_progress(0.02);  // 4 pixels of fill on a 10-pixel band
  while (bar.frame_pending()) bar.tick();
  QImage img(bar.size(), QImage::Format_ARGB32);
  img.fill(Qt::black);
  bar.render(&img);
  // Inside the circle but beyond the fill's right end: still the start colour.
  EXPECT_EQ(img.pixelColor(7, 5).name(), qcolor("accent_dim").name());
  // Further right only the track shows.
  EXPECT_EQ(img.pixelColor(30, 5).name(), qcolor("progress_bg").name());
}

// Both colours checked fit a factor of 0.5 + alpha / 2: alpha 0.9 gives 0.95 at phase 1, and alpha
// 0 gives 0.5 at phase 10, so 200 becomes 190 and then 100.
TEST(PulsingDot, FadesPerPhaseAndStopsWithThePlainColour) {
  QWidget parent;
  PulsingDot dot(&parent, "#c8c8c8", 10);
  EXPECT_EQ(dot.size(), QSize(14, 14));
  dot.start_pulse();
  EXPECT_EQ(dot.phase(), 1);
  // alpha = 0.9, factor 0.95: 200 * 0.95 = 190
  EXPECT_EQ(dot.drawn_color(), QColor(190, 190, 190));
  for (int i = 0; i < 9; ++i) dot.pulse();
  EXPECT_EQ(dot.phase(), 10);
  EXPECT_EQ(dot.drawn_color(), QColor(100, 100, 100));  // half brightness
  // The new colour is set in mid-pulse. stop_pulse() leaves one frame pending, and that frame has
  // to show the colour at full strength.
  dot.set_color("#ff0000");
  dot.stop_pulse();
  EXPECT_TRUE(dot.frame_pending());
  dot.pulse();  // the pending frame draws the plain dot and stops
  EXPECT_EQ(dot.drawn_color(), QColor("#ff0000"));
  EXPECT_FALSE(dot.frame_pending());
}

TEST(GearIcon, EightTeethStartingStraightUpAndClicksRunTheAction) {
  auto outline = GearIcon::outline(34);
  ASSERT_EQ(outline.size(), 32);
  EXPECT_NEAR(outline[0].x(), 17.0, 1e-9);
  EXPECT_NEAR(outline[0].y(), 17.0 - 0.33 * 34, 1e-9);  // base radius, straight up
  EXPECT_NEAR(std::hypot(outline[1].x() - 17, outline[1].y() - 17), 0.46 * 34, 1e-9);
  EXPECT_GT(outline[1].x(), 17.0);  // clockwise on screen
  int tooth_points = 0;
  for (const auto& p : outline)
    if (std::hypot(p.x() - 17, p.y() - 17) > 0.4 * 34) ++tooth_points;
  EXPECT_EQ(tooth_points, 16);

  int clicks = 0;
  QWidget parent;
  GearIcon gear(&parent, [&] { ++clicks; }, QColor("#a1a1aa"), QColor("#141414"),
                QColor("#262626"));
  // The right click goes first and must not count, so the total of 1 comes from the left click.
  QTest::mouseClick(&gear, Qt::RightButton);
  QTest::mouseClick(&gear, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The enter and leave events are sent by hand, so the result does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&gear, &enter);
  EXPECT_TRUE(gear.hovered());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&gear, &leave);
  EXPECT_FALSE(gear.hovered());
}

// The small scale turns 10 points into 8, yet a request for 3 comes out as 6, so there is a lower
// bound on the size. The scale goes back to medium and the theme ends dark because both outlast
// this test.
TEST(Theme, FontsAreScaledAndTheAppearanceFollowsThePalette) {
  set_font_scale("small");
  QFont f = F("Segoe UI", 10, "underline");
  EXPECT_EQ(f.pointSize(), 8);
  EXPECT_TRUE(f.underline());
  EXPECT_EQ(F("Segoe UI Semibold", 3).pointSize(), 6);
  EXPECT_TRUE(CF("Segoe UI", 12, "bold").bold());
  set_font_scale("medium");
  apply_theme(Theme::light);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#f5f5f5");
  apply_theme(Theme::dark);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).name(), "#0a0a0a");
}

}  // namespace
}  // namespace zek
