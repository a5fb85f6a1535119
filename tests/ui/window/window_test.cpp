/*
 * Builds the real main window in a temporary home and checks what a user would read off its
 * widgets. Tests change the configuration, call the window's methods or send mouse events, let
 * posted work run through test::settle(), and then look the widgets up by object name. Settings
 * live in config.json under the temporary home, so a test that needs stored values has to write
 * that file before it constructs the window. The palette behind COLORS is shared by the whole
 * process, which is why a test that switches to the light theme ends by going back to dark.
 * Message boxes block the call that opens them, so their answer is scheduled on a zero-delay timer
 * beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "app/stop_signal_notifier.h"
#include "collect/console_text.h"
#include "platform/stop_signal.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/rules/palette.h"
#include "ui/theme.h"
#include "ui/widgets/gear_icon.h"
#include "ui/widgets/progress_bar.h"
#include "ui/widgets/pulsing_dot.h"

namespace zek {
namespace {

using json = nlohmann::ordered_json;

// Downloads go to a directory under the temporary home; the other options keep their defaults.
MychronDownloaderOptions in_home(const test::TempHome& home) {
  MychronDownloaderOptions o;
  o.output_dir = home.path() / "downloads";
  return o;
}

// Has to run before the window is constructed. The directory is created first because an ofstream
// does not create missing directories and would drop the text without a word. The stream is a
// temporary, so the file is closed and complete when the statement ends.
void write_config(const test::TempHome& home, const std::string& text) {
  std::filesystem::create_directories(home.state_dir());
  std::ofstream(home.state_dir() / "config.json") << text;
}

// A window with an empty state directory. The window is built with the fixture itself, so a test
// that wants a stored configuration cannot use this class and makes its own TempHome and window.
class Window : public ::testing::Test {
 protected:
  test::TempHome home;
  // Declared after home: its initializer reads home, and members are destroyed in reverse order,
  // so the window goes before the directory it works in.
  std::unique_ptr<MychronGUI> gui = std::make_unique<MychronGUI>(in_home(home), test::quiet_window());

  QLabel* label(const char* name) const { return gui->root()->findChild<QLabel*>(name); }
  // Asks isHidden() rather than isVisible(), because a test need not show the window: a child of
  // an unshown window is not visible, yet it need not be hidden. The rows come in the order of the
  // object tree, which checks on r[0], r[1] and r[2] rely on.
  std::vector<QFrame*> rows() const {
    std::vector<QFrame*> out;
    for (auto* f : gui->root()->findChildren<QFrame*>("sidebar_row"))
      if (!f->isHidden()) out.push_back(f);
    return out;
  }
  static QString text_of(QWidget* row, const char* name) {
    auto* l = row->findChild<QLabel*>(name);
    return l ? l->text() : QString("<none>");
  }
  std::vector<std::string> log() const { return gui->log_entries()->snapshot(); }
  // The sidebar's drag handle, pressed, moved and released at screen x positions.
  void drag_sidebar(QEvent::Type type, int global_x) const {
    // Looked up on each call instead of being kept in the fixture, since a theme change destroys
    // the old frame and its widgets.
    auto* handle = test::named<QWidget>(*gui, "sidebar_handle");
    // Follows Qt's convention for mouse events: a move names no button as its cause but lists the
    // left one as held, while a release names the left button and no longer lists it as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The local position stays at (2, 2), as if the handle followed the pointer, so the drag can
    // be told from the screen x alone.
    QMouseEvent event(type, QPointF(2, 2), QPointF(global_x, 10), button, held, Qt::NoModifier);
    QApplication::sendEvent(handle, &event);
  }
  // Drag checks run without settling, so they read the limit set on the panel; width() may lag
  // behind until the layout has run.
  int sidebar_width() const { return test::named<QFrame>(*gui, "devices_sidebar")->maximumWidth(); }
  // A focused row is drawn with the accent border.
  static bool focused(QFrame* row) { return row->styleSheet().contains(css_color("accent")); }
  // Compares the end of each entry, so the time stamp in front does not matter: "[12:00:00]  from
  // a worker" has 25 characters, the text 13, and the comparison starts at 12. The size test comes
  // first because the unsigned subtraction would wrap around for an entry shorter than the text.
  bool log_has(const std::string& text) const {
    for (const auto& e : log())
      if (e.size() >= text.size() && e.compare(e.size() - text.size(), text.size(), text) == 0)
        return true;
    return false;
  }
};

TEST_F(Window, BuildsTheFrameWithItsStartingTexts) {
  auto* root = gui->root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->windowTitle(), "ZEK - Trakfetch");
  EXPECT_EQ(root->size(), QSize(1000, 800));
  EXPECT_EQ(root->minimumSize(), QSize(900, 520));
  // Heights and widths are settled by the layout once the window is shown, and isVisible() further
  // down is false for any child of an unshown window.
  root->show();
  test::settle();
  EXPECT_EQ(root->findChild<QWidget*>("header")->height(), 82);
  EXPECT_EQ(root->findChild<QWidget*>("status_bar")->height(), 34);
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text(), "Ready");
  EXPECT_EQ(test::named<QLabel>(*gui, "stats_label")->text(),
            "Ready  \u00b7  Scan Network or start Auto Mode");
  EXPECT_EQ(test::named<QLabel>(*gui, "time_label")->text(), "\u23f1  \u2014");
  EXPECT_EQ(test::named<QLabel>(*gui, "device_count_label")->text(), "  0/0 online");
  EXPECT_EQ(label("version")->text(), "  v1.4.5");
  EXPECT_EQ(test::named<QPushButton>(*gui, "theme_btn")->text(), "\u2600");
  EXPECT_EQ(test::named<QFrame>(*gui, "devices_sidebar")->width(), 290);
  EXPECT_EQ(test::named<ProgressBar>(*gui, "overall_progress")->size(), QSize(160, 6));
  // No setup and nothing seen: "Setup now" offered, nothing to clear, no rows.
  EXPECT_TRUE(root->findChild<QPushButton*>("setup_now_btn")->isVisible());
  EXPECT_FALSE(root->findChild<QPushButton*>("clear_btn")->isVisible());
  EXPECT_TRUE(rows().empty());
  std::vector<QString> texts;
  for (const char* name :
       {"auto_btn", "auto_scan_btn", "scan_btn", "download_btn", "download_sel_btn"})
    texts.push_back(test::named<QPushButton>(*gui, name)->text());
  EXPECT_EQ(texts, (std::vector<QString>{"\u25b6  Auto Mode", "\u25ce  Auto Scan",
                                         "\U0001F50D  Scan Network", "\u2b07  Download All",
                                         "\u2b07  Download Selected"}));
}

// One case: config is the raw text of config.json, width the panel width expected when it is
// unfolded, and open whether the stored state is unfolded. Cases that store no state rely on the
// default of true.
struct StoredWidth {
  const char* config;
  int width;
  bool open = true;
};

// Not derived from Window, whose gui would already have read the configuration before the
// parameter could be written to disk.
class StoredSidebar : public ::testing::TestWithParam<StoredWidth> {};

// The limits are 220 and 560: a stored 100 is raised to 220, 900 is cut to 560, and 333 passes
// unchanged.
TEST_P(StoredSidebar, WidthIsClampedWhenReadAndTheOpenStateKept) {
  test::TempHome home;
  write_config(home, GetParam().config);
  MychronGUI gui(in_home(home), test::quiet_window());
  auto* sidebar = test::named<QFrame>(gui, "devices_sidebar");
  // A folded panel is 22 wide whatever width is stored.
  EXPECT_EQ(sidebar->maximumWidth(), GetParam().open ? GetParam().width : 22);
  // A folded panel unfolds at its stored width.
  if (!GetParam().open) test::named<QPushButton>(gui, "sidebar_arrow")->click();
  EXPECT_EQ(sidebar->maximumWidth(), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Window, StoredSidebar,
    ::testing::Values(StoredWidth{R"({"devices_sidebar_width": 100})", 220},
                      StoredWidth{R"({"devices_sidebar_width": 900})", 560},
                      StoredWidth{R"({"devices_sidebar_width": 333})", 333},
                      StoredWidth{R"({"devices_sidebar_width": 333, "devices_sidebar_open": false})",
                                  333, false}));

// Uses plain TEST instead of the fixture, because the configuration has to be on disk before the
// window is constructed.
TEST(WindowStart, LightThemeAndVehicleNamedDashesFromTheStoredConfiguration) {
  test::TempHome home;
  write_config(home, R"({"theme": "light", "setup_devices": [
      {"ip": "10.0.0.4", "driver_name": "Ann", "device_name": "K12", "vehicle": "K12"}]})");
  MychronGUI gui(in_home(home), test::quiet_window());
  // Constructing the window is enough to switch the shared palette to the stored theme.
  EXPECT_EQ(COLORS.at("bg_primary"), "#f5f5f5");
  EXPECT_EQ(test::named<QPushButton>(gui, "theme_btn")->text(), "\u263e");
  // A device name that merely repeats the kart number is emptied once, and saved.
  EXPECT_EQ(gui.config_value("setup_devices")[0]["device_name"], "");
  std::ifstream saved(home.state_dir() / "config.json");
  auto stored = nlohmann::json::parse(saved);
  EXPECT_EQ(stored["setup_devices"][0]["device_name"], "");
  // With a Setup list the setup is complete: no "Setup now", no "Clear".
  EXPECT_FALSE(gui.root()->findChild<QPushButton*>("setup_now_btn")->isVisibleTo(gui.root()));
  // isVisibleTo() asks whether the button would show if the window did. The window is never shown
  // here, so isVisible() would be false for any button and prove nothing.
  EXPECT_FALSE(gui.root()->findChild<QPushButton*>("clear_btn")->isVisibleTo(gui.root()));
  // The palette outlives the window, so the dark theme is put back for tests that run later in the
  // same process.
  apply_theme(Theme::dark);
}

// The hook gets the window's own engine before the window reads the configuration: a Setup
// list it writes counts as a complete setup, and its vehicle-named dashes are cleaned up.
TEST(WindowStart, EngineSetupHookRunsBeforeTheConfigurationIsRead) {
  test::TempHome home;
  MychronDownloader* hooked = nullptr;
  GuiOptions options = test::quiet_window();
  options.engine_setup = [&](MychronDownloader& engine) {
    hooked = &engine;
    engine.config_set("setup_devices", json::parse(R"([
        {"ip": "10.0.0.4", "driver_name": "Ann", "device_name": "K12", "vehicle": "K12"}])"));
    engine.config_set("hide_downloaded", true);
  };
  // The hook has run by the time the constructor returns, so the checks below need no settle(). It
  // captures hooked by reference, which works because that variable outlives the call.
  MychronGUI gui(in_home(home), std::move(options));
  // Comparing addresses shows that the hook was given the engine the window goes on using, not a
  // temporary one.
  EXPECT_EQ(hooked, &gui.engine());
  EXPECT_TRUE(gui.hides_downloaded());
  EXPECT_EQ(gui.config_value("setup_devices")[0]["device_name"], "");
  EXPECT_FALSE(gui.root()->findChild<QPushButton*>("setup_now_btn")->isVisibleTo(gui.root()));
}

// Sets up state that a rebuild could lose, namely a badge, a focused row and a dragged width, and
// looks for each of them in the new frame.
TEST_F(Window, ThemeToggleRebuildsInTheOtherPaletteAndKeepsState) {
  gui->stack().auto_badge("10.0.0.2", Badge::online);
  gui->set_config_value("discovered_devices",
                        json::array({{{"ip", "10.0.0.2"}, {"driver_name", "Ann"}}}));
  gui->render_devices_sidebar();
  test::settle();
  QTest::mouseClick(rows()[0], Qt::LeftButton);
  test::settle();
  // The pointer goes 110 to the left, from 1000 to 890, which widens the panel from 290 to the 400
  // expected after the rebuild.
  drag_sidebar(QEvent::MouseButtonPress, 1000);
  drag_sidebar(QEvent::MouseMove, 890);
  drag_sidebar(QEvent::MouseButtonRelease, 890);
  // A QPointer turns null when its object is destroyed, so it can be asked after the rebuild, when
  // a plain pointer would dangle.
  QPointer<QPushButton> old_button = test::named<QPushButton>(*gui, "theme_btn");

  test::named<QPushButton>(*gui, "theme_btn")->click();
  test::settle();

  EXPECT_TRUE(old_button.isNull());  // the old frame is gone
  EXPECT_EQ(gui->theme(), Theme::light);
  EXPECT_EQ(gui->config_value("theme"), "light");
  EXPECT_EQ(COLORS.at("bg_primary"), "#f5f5f5");
  EXPECT_EQ(test::named<QPushButton>(*gui, "theme_btn")->text(), "\u263e");
  // Found after the toggle, because a header pointer taken before it would belong to the destroyed
  // frame.
  auto* header = gui->root()->findChild<QWidget*>("header");
  EXPECT_EQ(header->palette().color(QPalette::Window).name(), "#ececec");
  EXPECT_EQ(gui->root()->palette().color(QPalette::Window).name(), "#f5f5f5");
  EXPECT_EQ(test::named<QFrame>(*gui, "devices_sidebar")->width(), 400);
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_TRUE(focused(rows()[0]));
  EXPECT_EQ(text_of(rows()[0], "row_badge"), " Online ");
  EXPECT_TRUE(log_has("Theme switched to light."));

  // Toggling back checks the other direction and also leaves the shared palette dark for later
  // tests.
  test::named<QPushButton>(*gui, "theme_btn")->click();
  test::settle();
  EXPECT_EQ(COLORS.at("bg_primary"), "#0a0a0a");
  EXPECT_EQ(test::named<QPushButton>(*gui, "theme_btn")->text(), "\u2600");
}

TEST_F(Window, SidebarCountsRespondingRowsAndShowsBadges) {
  gui->set_config_value(
      "discovered_devices",
      json::array({{{"ip", "192.168.1.9"}, {"driver_name", "Ann"}, {"device_name", "MC-A"}},
                   {{"ip", "192.168.1.10"}, {"driver_name", "Bob"}, {"device_type", "unigo"}},
                   {{"ip", "192.168.1.11"}, {"driver_name", "Unknown"}}}));
  // Two of the three addresses get a badge. An ongoing transfer counts as responding just like an
  // online dash, hence 2/3, and the address without a badge is drawn as offline.
  gui->stack().auto_badge("192.168.1.9", Badge::online);
  gui->stack().auto_badge("192.168.1.10", Badge::ongoing);
  gui->render_devices_sidebar();
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "device_count_label")->text(), "  2/3 online");
  EXPECT_EQ(
      test::named<QLabel>(*gui, "device_count_label")->palette().color(QPalette::WindowText).name(),
      qcolor("success").name());
  // Clear is offered here because there are discovered dashes and no Setup list.
  EXPECT_TRUE(gui->root()->findChild<QPushButton*>("clear_btn")->isVisibleTo(gui->root()));
  auto r = rows();
  ASSERT_EQ(r.size(), 3u);
  // Sorted by address text.
  EXPECT_EQ(text_of(r[0], "row_title"), "Bob");
  EXPECT_EQ(text_of(r[0], "row_type"), "UNIGO");
  EXPECT_EQ(text_of(r[0], "row_badge"), " Ongoing ");
  // A driver called "Unknown" counts as having no name. The title falls back to the family, which
  // is MyChron for an entry without a type.
  EXPECT_EQ(text_of(r[1], "row_title"), "MyChron");
  EXPECT_EQ(text_of(r[1], "row_type"), "<none>");  // would repeat the title
  EXPECT_EQ(text_of(r[1], "row_badge"), " Offline ");
  EXPECT_EQ(r[1]->findChild<QLabel*>("row_title")->palette().color(QPalette::WindowText).name(),
            qcolor("text_muted").name());
  // A device name takes the title and moves the driver to the subtitle; Bob's entry has no device
  // name, so his own name was the title.
  EXPECT_EQ(text_of(r[2], "row_title"), "MC-A");
  EXPECT_EQ(text_of(r[2], "row_subtitle"), "Ann");
  EXPECT_EQ(text_of(r[2], "row_address"), "192.168.1.9");
  EXPECT_EQ(text_of(r[2], "row_badge"), " Online ");
}

// A Setup entry typed by hand carries no type: the row is drawn as the family the engine
// detected at its address, and only then as the default one.
TEST_F(Window, AnUntypedSetupRowShowsTheDetectedFamily) {
  gui->set_config_value("setup_devices", json::array({{{"ip", "10.0.0.7"}, {"driver_name", ""}},
                                                      {{"ip", "10.0.0.8"}, {"driver_name", ""}}}));
  // Only the first address gets a detected kind, so the two rows show the detected and the default
  // family side by side. With empty driver names, the family is what the title shows.
  gui->engine().registry().set_kind("10.0.0.7", DeviceKind::unigo);
  gui->render_devices_sidebar();
  test::settle();
  auto r = rows();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(text_of(r[0], "row_title"), "UNIGO");
  EXPECT_EQ(text_of(r[1], "row_title"), "MyChron");
  // Only the drawing: the stored entry keeps no type it was not given.
  EXPECT_FALSE(gui->config_value("setup_devices")[0].contains("device_type"));
}

// Forgetting every remembered dash cannot be undone: the box warns, and No keeps the list.
TEST_F(Window, ClearingTheDeviceListAsksWithAWarning) {
  gui->set_config_value("discovered_devices",
                        json::array({{{"ip", "192.168.1.9"}, {"driver_name", "Ann"}}}));
  gui->render_devices_sidebar();
  test::settle();
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  // The click on Clear does not return until its box is closed, so the answer is scheduled first;
  // the timer then fires inside the box's own event loop.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Without a box the title stays empty and the icon NoIcon, so the expectations fail instead of
    // a null pointer being used.
    if (!box) return;
    icon = box->icon();
    title = box->windowTitle();
    box->button(QMessageBox::No)->click();
  });
  test::named<QPushButton>(*gui, "clear_btn")->click();
  EXPECT_EQ(title, "Clear device list");
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(rows().size(), 1u);
}

// A refusal tells what to do, not only its title; the line fits the header and ends in "…"
// where the window is too narrow for it.
TEST_F(Window, ARefusalPutsItsWholeInstructionInTheStatus) {
  gui->root()->show();
  test::named<QPushButton>(*gui, "download_sel_btn")->click();
  test::settle();
  // text() holds the whole sentence even when the painted line is shortened, so the check does not
  // depend on the window's width.
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text().toStdString(),
            "No Selection \u2014 Click rows in the table to select files, then press Download "
            "Selected. (Hold Ctrl or Shift to select multiple.)");
  // The long sentence must not raise the header's minimum width above that of the window, or the
  // header would no longer fit at the narrowest size.
  EXPECT_LE(gui->root()->findChild<QWidget*>("header")->minimumSizeHint().width(),
            gui->root()->minimumWidth());
}

// rows() is asked again after each click, since the sidebar may have been redrawn and a kept row
// pointer could be stale.
TEST_F(Window, RowClickTogglesTheFocus) {
  gui->set_config_value("setup_devices",
                        json::array({{{"ip", "10.0.0.7"}, {"driver_name", "Ann"}}}));
  gui->render_devices_sidebar();
  test::settle();
  ASSERT_EQ(rows().size(), 1u);
  QTest::mouseClick(rows()[0], Qt::LeftButton);
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text(),
            "Showing only Ann \u2014 click the device again to show all");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_TRUE(focused(rows()[0]));
  // The second click lands on the title label, not on the row's frame: a click on a child has to
  // count as a click on the row.
  QTest::mouseClick(rows()[0]->findChild<QLabel*>("row_title"), Qt::LeftButton);
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text(), "Showing all devices");
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_FALSE(focused(rows()[0]));

  // A dash that reports no name ("Unknown") is called by its address.
  gui->set_config_value("setup_devices",
                        json::array({{{"ip", "10.0.0.8"}, {"driver_name", "Unknown"}}}));
  gui->render_devices_sidebar();
  test::settle();
  ASSERT_EQ(rows().size(), 1u);
  QTest::mouseClick(rows()[0], Qt::LeftButton);
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text(),
            "Showing only 10.0.0.8 \u2014 click the device again to show all");
}

TEST_F(Window, DraggingWidensWithinLimitsAndCollapsingKeepsTheWidth) {
  // The panel starts at 290 and each move is measured from this press at 1000, not from the
  // previous move. 950 gives 290 + 50 = 340; 0 gives 1290, cut to 560; 1500 gives -210, raised to
  // 220; 900 gives 390. Measured from the clamped 220 instead, the last move would end at 560.
  drag_sidebar(QEvent::MouseButtonPress, 1000);
  drag_sidebar(QEvent::MouseMove, 950);
  EXPECT_EQ(sidebar_width(), 340);
  drag_sidebar(QEvent::MouseMove, 0);
  EXPECT_EQ(sidebar_width(), 560);
  drag_sidebar(QEvent::MouseMove, 1500);
  EXPECT_EQ(sidebar_width(), 220);
  drag_sidebar(QEvent::MouseMove, 900);
  drag_sidebar(QEvent::MouseButtonRelease, 900);
  EXPECT_EQ(gui->config_value("devices_sidebar_width"), 390);
  {
    // Read from disk to show that the released drag was saved. The inner scope closes the file
    // before the clicks below change the configuration again.
    std::ifstream saved(home.state_dir() / "config.json");
    EXPECT_EQ(nlohmann::json::parse(saved)["devices_sidebar_width"], 390);
  }

  test::named<QPushButton>(*gui, "sidebar_arrow")->click();
  EXPECT_EQ(test::named<QFrame>(*gui, "devices_sidebar")->maximumWidth(), 22);
  EXPECT_EQ(gui->config_value("devices_sidebar_open"), false);
  EXPECT_EQ(gui->root()->findChild<QPushButton*>("sidebar_arrow")->text(), "\u2039");
  drag_sidebar(QEvent::MouseButtonPress, 500);
  drag_sidebar(QEvent::MouseMove, 100);  // ignored while collapsed
  test::named<QPushButton>(*gui, "sidebar_arrow")->click();
  // The ignored move went 400 to the left; had the folded panel followed it, the width restored
  // here would not be 390.
  EXPECT_EQ(test::named<QFrame>(*gui, "devices_sidebar")->maximumWidth(), 390);
  EXPECT_EQ(gui->root()->findChild<QPushButton*>("sidebar_arrow")->text(), "\u203a");
}

TEST_F(Window, StatusUpdatesArePostedAndReadCountersWhenTheyRun) {
  gui->update_status("Scanning", "accent");
  gui->on_progress_changed(ProgressCounters{.total_files = 4});
  // Read when the action runs, not when it was posted.
  gui->on_progress_changed(ProgressCounters{.total_files = 4, .downloaded_count = 1});
  // Nothing has changed yet: the calls above only post their work, and the labels follow once
  // events run.
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text(), "Ready");
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "status_label")->text(), "Scanning");
  EXPECT_EQ(test::named<QLabel>(*gui, "overall_label")->text(), "1/4 files");
  // One of four files is 0.25. target() is the value the bar is heading for, so the check does not
  // depend on how far it has been drawn.
  EXPECT_DOUBLE_EQ(test::named<ProgressBar>(*gui, "overall_progress")->target(), 0.25);

  // The statistics count what the run saved, not the rows that were already on disk.
  gui->on_stats_changed(ProgressCounters{.total_files = 4,
                                         .downloaded_count = 3,
                                         .downloaded_bytes = 3 << 20,
                                         .saved_count = 1,
                                         .saved_bytes = 1 << 20});
  test::settle();
  // Comes from the saved pair: one file, and 1 << 20 bytes, which is 1.0 MB. The downloaded pair
  // would have read 3/4 files and 3.0 MB.
  EXPECT_EQ(test::named<QLabel>(*gui, "stats_label")->text().toStdString(),
            "1/4 files downloaded  \u2022  1.0 MB");

  // A scan has no file total to measure against, so the bar turns indeterminate and the label is
  // emptied instead of keeping "1/4 files".
  gui->on_progress_changed(ProgressCounters{.scan_in_progress = true});
  test::settle();
  EXPECT_TRUE(test::named<ProgressBar>(*gui, "overall_progress")->indeterminate());
  EXPECT_EQ(test::named<QLabel>(*gui, "overall_label")->text(), "");

  // The colour may be a hex value or a palette name, as the two calls show. Leaving out the second
  // argument stops the pulsing.
  gui->update_status_dot("#22c55e", true);
  test::settle();
  EXPECT_TRUE(test::named<PulsingDot>(*gui, "status_dot")->pulsing());
  gui->update_status_dot("text_muted");
  test::settle();
  EXPECT_FALSE(test::named<PulsingDot>(*gui, "status_dot")->pulsing());
}

TEST_F(Window, StatsShowElapsedTimeAndNothingLeavesTheTextAlone) {
  // A logged message also appears in the statistics label. With no counters to report,
  // update_stats_bar() has to leave it there.
  gui->log_message("Last thing said");
  gui->update_stats_bar();
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "stats_label")->text(), "Last thing said");

  // 125500 ms is 2 minutes and 5.5 seconds, shown as 2:05. The odd half second is slack for the
  // test itself: the text would change only at 126 seconds.
  gui->on_stats_changed(ProgressCounters{
      .start_time = std::chrono::steady_clock::now() - std::chrono::milliseconds(125500),
      .is_running = true});
  test::settle();
  EXPECT_EQ(test::named<QLabel>(*gui, "stats_label")->text(), "2:05 elapsed");
  EXPECT_EQ(test::named<QLabel>(*gui, "time_label")->text(), "\u23f1 2:05");
}

TEST_F(Window, LogLinesFromWorkersAndTheConsoleReachTheBuffer) {
  std::thread worker([&] { gui->log_message("from a worker"); });
  worker.join();
  EXPECT_TRUE(log_has("from a worker"));  // at once, before any event runs
  console::line("engine says hi");
  console::print("   \n");
  ASSERT_EQ(log().size(), 2u);  // the blank piece added nothing
  // The stamp "[00:00:00]  " takes 12 characters: ten for the bracketed time and two spaces.
  EXPECT_EQ(log()[1].substr(12), "engine says hi");  // stripped of its indent and line feed
  // Copies the entry; a reference would dangle, since log() returns a temporary vector.
  auto first = log().front();
  EXPECT_EQ(first.size(), std::string("[00:00:00]  from a worker").size());
  EXPECT_EQ(first[0], '[');
  EXPECT_EQ(first.substr(9, 3), "]  ");
  test::settle();
  // The console line came later, yet the label still shows the worker's message: console output
  // reaches the buffer but not this label.
  EXPECT_EQ(test::named<QLabel>(*gui, "stats_label")->text(), "from a worker");
}

TEST_F(Window, ButtonsStateRestylesButNeverDisables) {
  gui->set_buttons_state(false);
  // The scan button's own rule has the last word: nothing runs, so it still offers a scan.
  EXPECT_EQ(test::named<QPushButton>(*gui, "scan_btn")->text(), "\U0001F50D  Scan Network");
  // The state shows only in the colour. The button stays enabled, so a click still reaches its
  // handler.
  EXPECT_TRUE(test::named<QPushButton>(*gui, "download_btn")->isEnabled());
  EXPECT_TRUE(test::named<QPushButton>(*gui, "download_btn")
                  ->styleSheet()
                  .contains(qcolor("text_muted").name()));
  gui->set_buttons_state(true);
  EXPECT_EQ(test::named<QPushButton>(*gui, "scan_btn")->text(), "\U0001F50D  Scan Network");
}

TEST_F(Window, ClosingWhileNothingRunsDestroysTheWindow) {
  // Closing destroys the root while the fixture still holds gui, so the test asks this QPointer
  // and does not go through gui->root() again.
  QPointer<MainWindow> root = gui->root();
  root->show();
  root->close();
  test::settle();
  EXPECT_TRUE(root.isNull());
}

TEST_F(Window, ClosingDuringAutoModeAsksFirst) {
  // Auto Scan over one address where no dash answers: it runs, and it stops at once.
  gui->set_config_value("setup_devices", json::array({{{"ip", "127.0.9.9"}}}));
  QPointer<MainWindow> root = gui->root();
  gui->stack().start_auto();
  QString asked;
  // Must be called before on_close(), which blocks while its question is up. The choice is
  // captured by value because the timer fires after this lambda has returned, when a reference to
  // its parameter would dangle.
  auto answer = [&](QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [&asked, which] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = box->windowTitle() + "|" + box->text();
        box->button(which)->click();
      }
    });
  };
  answer(QMessageBox::No);
  gui->on_close();
  EXPECT_EQ(asked, "Confirm|Auto mode is active and a download may be in progress. Stop and exit?");
  // Gives a close that was wrongly started the chance to run before the window is checked.
  test::settle();
  EXPECT_FALSE(root.isNull());
  EXPECT_TRUE(gui->stack().auto_mode());

  // Changes from Auto Mode to Auto Scan, because the question is worded differently for each.
  gui->stack().stop_auto();
  gui->stack().auto_scan();
  answer(QMessageBox::Yes);
  gui->on_close();
  EXPECT_EQ(asked, "Confirm|Auto Scan is active. Stop and exit?");
  EXPECT_FALSE(gui->stack().auto_mode());
  // Auto mode is off as soon as on_close() returns, but the window may go later, so the test waits
  // for it.
  EXPECT_TRUE(test::wait_until([&] { return root.isNull(); }));
}

// A stop signal while the close question is up (the user clicked close, then logged out):
// the question is dismissed and the window stops anyway, auto mode with it.
TEST_F(Window, AStopSignalDismissesAnOpenQuestionAndClosesWithoutAsking) {
  gui->set_config_value("setup_devices", json::array({{{"ip", "127.0.9.9"}}}));
  // A local of the test body, so it is destroyed before the fixture that its callback reaches
  // through this.
  StopSignalNotifier on_stop(platform::catch_stop_signals(),
                             [this](int) { gui->stop_without_asking(); });
  QPointer<MainWindow> root = gui->root();
  gui->stack().start_auto();
  QString asked;
  QTimer::singleShot(0, [&asked, root] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      asked = box->text();
      test::send_session_end(root);  // no answer: the signal must end the question
    }
  });
  // Nobody presses a button in this box, so the call returns only if the stop signal dismisses it;
  // otherwise the test would hang here.
  gui->on_close();
  EXPECT_EQ(asked, "Auto mode is active and a download may be in progress. Stop and exit?");
  EXPECT_TRUE(test::wait_until([&] { return root.isNull(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(gui->stack().auto_mode());
}

// A dash picks its own name, and the window quotes it in labels, messages and questions:
// markup in a name is shown as the characters it is, never rendered (an image fetched, a
// link offered, text hidden).
TEST_F(Window, DeviceNamesAreShownAsPlainText) {
  const std::string name = "<b>Kart</b><img src=\"file:///etc/passwd\"><a href=\"x\">y</a>";
  // A QLabel left at its default format guesses from the text and would render these tags, so
  // make_label() has to set plain text explicitly.
  QLabel* made = make_label(gui->root(), QString::fromStdString(name), QFont(), "text_primary");
  EXPECT_EQ(made->textFormat(), Qt::PlainText);
  EXPECT_EQ(test::named<QLabel>(*gui, "stats_label")->textFormat(), Qt::PlainText);
  EXPECT_EQ(test::named<QLabel>(*gui, "device_count_label")->textFormat(), Qt::PlainText);

  // Whatever box is up next: its format, then answered.
  Qt::TextFormat format = Qt::RichText;
  QString shown;
  // Leaves format and shown untouched if no box is up, so a box that never appears fails the check
  // against the RichText starting value.
  auto answer_next_box = [&](QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [&format, &shown, which] {
      if (auto* q = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        format = q->textFormat();
        shown = q->text();
        q->button(which)->click();
      }
    });
  };
  answer_next_box(QMessageBox::Ok);
  gui->show_notice("Download failed", "Could not reach " + name, true);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(shown.toStdString(), "Could not reach " + name);

  // Reset before the second box; otherwise the PlainText left by the first one would satisfy the
  // check even if no question appeared.
  format = Qt::RichText;
  answer_next_box(QMessageBox::No);
  EXPECT_FALSE(gui->confirm_over(nullptr, "Confirm", "Format " + name + "?"));
  EXPECT_EQ(format, Qt::PlainText);
}

// Each button of the idle window, in both themes, at rest and under the pointer: its text
// against its fill as the style sheet paints them (a transparent fill shows the pane behind,
// which the palette pairs cover).
TEST(WindowLook, EveryButtonReadsAtRestAndUnderThePointerInBothThemes) {
  // Captures the fill first and the text colour second. Only six-digit lowercase hex values match,
  // so a button with a transparent fill is passed over at rest.
  static const QRegularExpression rest(
      R"(QPushButton \{ background-color: (#[0-9a-f]{6}); color: (#[0-9a-f]{6});)");
  // The text colour is optional here, since a hover rule may change the fill alone.
  static const QRegularExpression hover(
      R"(QPushButton:hover \{ background-color: (#[0-9a-f]{6});(?: color: (#[0-9a-f]{6});)?)");
  for (const char* theme : {"dark", "light"}) {
    test::TempHome home;
    write_config(home, std::string(R"({"theme": ")") + theme + R"(", "discovered_devices": [
        {"ip": "10.0.0.2", "driver_name": "Ann"}]})");
    MychronGUI gui(in_home(home), test::quiet_window());
    int checked = 0;
    // findChildren() also returns buttons that are hidden at the moment, so their colours are
    // checked as well.
    for (auto* b : gui.root()->findChildren<QPushButton*>()) {
      const QString css = b->styleSheet();
      const auto at_rest = rest.match(css);
      const auto hovered = hover.match(css);
      QString text = at_rest.hasMatch() ? at_rest.captured(2) : QString();
      if (at_rest.hasMatch()) {
        ++checked;
        EXPECT_GE(contrast_ratio(text.toStdString(), at_rest.captured(1).toStdString()), 4.5)
            << theme << " " << b->objectName().toStdString() << " at rest";
      }
      if (hovered.hasMatch()) {
        // A colour in the hover rule wins; without one, the resting text colour stays in force
        // under the pointer.
        if (!hovered.captured(2).isEmpty()) text = hovered.captured(2);
        // Reached when the resting rule had no hex fill. In "background-color: transparent; color:
        // #rrggbb" the first hex value after "color: " is that of the text.
        if (text.isEmpty()) {
          static const QRegularExpression color(R"(color: (#[0-9a-f]{6}))");
          text = color.match(css).captured(1);
        }
        EXPECT_GE(contrast_ratio(text.toStdString(), hovered.captured(1).toStdString()), 4.5)
            << theme << " " << b->objectName().toStdString() << " under the pointer";
      }
    }
    // Guards against an empty pass: if the style sheets were written differently, the patterns
    // would match nothing and the loop would check no button.
    EXPECT_GT(checked, 10) << theme;
  }
  // The loop ends on the light theme, so the shared palette is put back to dark.
  apply_theme(Theme::dark);
}

}  // namespace
}  // namespace zek
