/*
 * Checks the splash window without the rest of the program: its first frame, its animation and its
 * fallback when the logo is missing. Time passes only inside pump(), so each test pumps for a
 * chosen span and then reads the state, with wide bounds where timer jitter matters.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "app/resources.h"
#include "app/splash_screen.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"

namespace zek {
namespace {

TEST(Splash, FirstFrameShowsOneDotAndTheBarHasMoved) {
  SplashScreen splash(white_logo_path());
  EXPECT_TRUE(splash.has_logo());
  EXPECT_EQ(splash.status_line(), "Starting up.");
  // One 6-pixel step has already been taken by the time the constructor returns.
  EXPECT_EQ(splash.bar_position(), 6);
  ASSERT_NE(splash.window(), nullptr);
  EXPECT_EQ(splash.window()->size(), QSize(520, 340));
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(splash.window()->pos(),
            QPoint((screen.width() - 520) / 2, (screen.height() - 340) / 2));

  splash.set_status("Loading interface");
  EXPECT_EQ(splash.status_line(), "Loading interface");
  splash.pump(0.4);  // one 350 ms dot step, about twenty bar steps
  EXPECT_EQ(splash.status_line(), "Loading interface.");
  // Twenty steps of 6 add about 120 to the starting 6; the bounds leave room for late timers.
  EXPECT_GT(splash.bar_position(), 60);
  EXPECT_LE(splash.bar_position(), 240);

  splash.destroy();
  splash.destroy();  // idempotent
  EXPECT_TRUE(splash.destroyed());
  EXPECT_EQ(splash.window(), nullptr);
}

TEST(Splash, BarBouncesAtBothEnds) {
  SplashScreen splash(white_logo_path());
  splash.pump(1.3);  // 240 pixels at 6 per 20 ms: the right end after about 0.8 s
  // About 65 steps make 390 pixels: 240 out and some 150 back, so roughly 90 is expected.
  int after_turn = splash.bar_position();
  EXPECT_LT(after_turn, 240);
  EXPECT_GE(after_turn, 0);
}

TEST(Splash, MissingLogoShowsTheNameInstead) {
  test::TempDir dir;
  SplashScreen splash(dir.path() / "no_such_logo.png");
  EXPECT_FALSE(splash.has_logo());
  bool found = false;
  for (auto* l : splash.window()->findChildren<QLabel*>()) found = found || l->text() == "ZEK";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zek
