// The session bar, the presets dialog and the window's keyboard reach, driven through the
// real widgets: typed text, Return, focus changes, Tab, and what screen readers are told.

#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/presets_dialog.h"
#include "ui/session_bar.h"
#include "ui/theme.h"
#include "ui/widgets/gear_icon.h"

namespace zek {
namespace {

using json = nlohmann::ordered_json;

// Builds a real window over a temporary home and drives it by clicks and keys. Tests compare three
// views of the same change: the value held by the window, the config file on disk, and the lines
// written to the log.
class SessionBarTest : public ::testing::Test {
 protected:
  // Starts with no config file. A test that needs stored values resets `gui` before calling
  // make_gui(), because a plain assignment would build the new window while the old one still
  // lives on the same state folder.
  void SetUp() override { gui = make_gui(); }

  // The config text has to be on disk before the window is constructed. The temporary stream
  // closes at the end of its statement, so the file is complete by then. An empty `config` writes
  // nothing and leaves a file from an earlier call as it is.
  std::unique_ptr<MychronGUI> make_gui(const std::string& config = {}) {
    if (!config.empty()) {
      std::filesystem::create_directories(home.state_dir());
      std::ofstream(home.state_dir() / "config.json") << config;
    }
    MychronDownloaderOptions o;
    o.output_dir = home.path() / "downloads";
    GuiOptions g = test::quiet_window();
    // Stands in for the system's file manager: it records the path and opens nothing. `open_fails`
    // is read at each call, so a test can flip it after the window is built.
    g.open_path = [this](const std::filesystem::path& p, std::string* error) {
      opened.push_back(p);
      if (open_fails && error) *error = "no file manager";
      return !open_fails;
    };
    return std::make_unique<MychronGUI>(o, g);
  }

  // Keyboard focus goes to a widget only in the active window, so tests that depend on focus call
  // this before they move it or send Tab.
  void show_active() {
    gui->root()->show();
    QApplication::setActiveWindow(gui->root());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gui->root()));
  }
  // Searches the whole window, hidden widgets included. After a theme switch, call test::settle()
  // first, or the result may belong to the old frame that is still waiting to be deleted. The
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  template <class W = QWidget>
  W* find(const char* name) const {
    auto* w = gui->root()->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Turns a config key into the widget's object name: "round" finds "round_field".
  QLineEdit* field(const char* key) const {
    return find<QLineEdit>((std::string(key) + "_field").c_str());
  }
  QLabel* preview() const { return find<QLabel>("session_preview"); }
  std::vector<std::string> log() const { return gui->log_entries()->snapshot(); }
  // Log lines without their time stamp.
  std::vector<std::string> said() const {
    std::vector<std::string> out;
    // The stamp takes the first 12 characters. substr throws for an entry shorter than that, so a
    // change to the stamp's width has to be made here too.
    for (const auto& e : log()) out.push_back(e.substr(12));
    return out;
  }
  // Reads the file again on each call, so it shows what was really saved and not what the window
  // holds in memory. Parsing throws if the file is missing or incomplete.
  json saved_config() const {
    std::ifstream in(home.state_dir() / "config.json");
    return json::parse(in);
  }
  // The click has to return while the dialog is open, so this works only with a dialog that does
  // not block its opener. The dialog is found as a descendant of the window, by its object name.
  PresetsDialog* open_presets() {
    find<QPushButton>("edit_presets_btn")->click();
    test::settle();
    auto* dialog = gui->root()->findChild<PresetsDialog*>("presets_dialog");
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }

  // Members are destroyed in reverse order, so the window goes first, while the folder it writes
  // to and the members its open_path callback uses still exist.
  test::TempHome home;
  std::vector<std::filesystem::path> opened;
  bool open_fails = false;
  std::unique_ptr<MychronGUI> gui;
};

TEST_F(SessionBarTest, ReturnCommitsATrimmedFieldOnceAndLeavingAFieldCommitsToo) {
  show_active();
  auto* championship = field("championship");
  championship->setFocus();
  QTest::keyClicks(championship, "  Rotax  ");
  QTest::keyClick(championship, Qt::Key_Return);
  EXPECT_EQ(gui->config_value("championship"), "Rotax");
  EXPECT_EQ(saved_config()["championship"], "Rotax");
  EXPECT_EQ(said(), std::vector<std::string>{"Championship set to: Rotax"});
  // The text is already "Rotax", equal to the stored value, so this commit must be silent.
  QTest::keyClick(championship, Qt::Key_Return);
  EXPECT_EQ(log().size(), 1u);  // nothing changed, nothing said

  // The round: typed, then cleared and left by Tab.
  auto* round = field("round");
  round->setFocus();
  QTest::keyClicks(round, "3");
  // No Return here: the commit comes from the field losing the focus.
  QTest::keyClick(round, Qt::Key_Tab);
  EXPECT_EQ(gui->config_value("round"), "3");
  round->setFocus();
  round->selectAll();
  QTest::keyClick(round, Qt::Key_Backspace);
  // Moving the focus in code commits just as Tab does. The cleared round is stored as an empty
  // string, and only the log line words it as "(none)".
  field("track")->setFocus();
  EXPECT_EQ(gui->config_value("round"), "");
  EXPECT_EQ(said(), (std::vector<std::string>{"Championship set to: Rotax", "Round set to: 3",
                                              "Round set to: (none)"}));
}

TEST_F(SessionBarTest, PreviewFollowsTheCommittedValuesAndHidesWhenAllAreEmpty) {
  show_active();
  // isVisibleTo() tells whether the label itself is hidden, apart from whether the window is on
  // screen.
  EXPECT_FALSE(preview()->isVisibleTo(gui->root()));
  // Typing inserts at the cursor, so the old text is selected and deleted first. With an empty
  // `text` this just clears the field and commits that.
  auto commit = [&](const char* key, const char* text) {
    auto* f = field(key);
    f->setFocus();
    f->selectAll();
    QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, text);
    QTest::keyClick(f, Qt::Key_Return);
  };
  commit("track", "Cremona");
  EXPECT_TRUE(preview()->isVisibleTo(gui->root()));
  EXPECT_EQ(preview()->text(), "\u2192  saving to  \u2026/Cremona/\u2026");
  commit("round", "Rd3");
  commit("championship", "Pro Tour 2026");
  // The parts stand in folder order (championship, round, track), although they were committed as
  // track, round, championship. "Rd3" becomes "Round 3" in the preview only.
  EXPECT_EQ(preview()->text(), "\u2192  saving to  \u2026/Pro Tour 2026/Round 3/Cremona/\u2026");
  EXPECT_EQ(gui->config_value("round"), "Rd3");  // stored as typed

  // A rebuild (theme switch) shows the stored values again.
  gui->on_theme_toggle();
  // Lets the old frame be deleted, so that field() and preview() find the rebuilt widgets.
  test::settle();
  EXPECT_EQ(field("championship")->text(), "Pro Tour 2026");
  EXPECT_EQ(preview()->text(), "\u2192  saving to  \u2026/Pro Tour 2026/Round 3/Cremona/\u2026");

  // The fields are emptied one at a time, and the preview has to be gone after the last.
  for (const char* key : {"championship", "round", "track"}) commit(key, "");
  EXPECT_FALSE(preview()->isVisibleTo(gui->root()));
  // The second switch undoes the first, so the test ends in the theme it began with.
  gui->on_theme_toggle();
  test::settle();
}

TEST_F(SessionBarTest, ChoosingASessionStoresItAndNoneStoresEmpty) {
  show_active();
  auto* combo = find<QComboBox>("session_combo");
  EXPECT_EQ(combo->currentText(), "\u2014 None \u2014");
  ASSERT_GT(combo->count(), 2);
  EXPECT_EQ(combo->itemText(1), "FP1");  // the default presets follow the None choice
  combo->setFocus();
  // One step down from None selects FP1. The choice is stored at once, with no Return or change of
  // focus.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(gui->config_value("session_name"), "FP1");
  EXPECT_EQ(saved_config()["session_name"], "FP1");
  // With no track set, a second ellipsis stands in front of the session, in the place where a
  // track would be named.
  EXPECT_EQ(preview()->text(), "\u2192  saving to  \u2026/\u2026/FP1/\u2026");
  // Back on the None entry, the stored value is an empty string and not the entry's label.
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(gui->config_value("session_name"), "");
  EXPECT_FALSE(preview()->isVisibleTo(gui->root()));
  EXPECT_EQ(said(), (std::vector<std::string>{"Session set to: FP1", "Session set to: (none)"}));
}

TEST_F(SessionBarTest, StoredValuesAreShownAtStart) {
  // Drops the default window so that the next one reads the stored values at its start.
  gui.reset();
  gui = make_gui(R"({"session_name": "Gone", "session_presets": ["Q1", "Final"],
                     "track": "  Lonato ", "hide_downloaded": true, "view_mode": "by_time"})");
  auto* combo = find<QComboBox>("session_combo");
  // The active name is no longer a preset: shown, but not offered.
  EXPECT_EQ(combo->count(), 3);
  // The three entries are None, Q1 and Final. "Gone" matches none of them, so no index is selected
  // and the placeholder carries the name.
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->placeholderText(), "Gone");
  EXPECT_EQ(field("track")->text(), "Lonato");
  EXPECT_EQ(preview()->text(), "\u2192  saving to  \u2026/Lonato/Gone/\u2026");
  // The label names what a press would do: downloaded sessions are hidden now, so it offers to
  // show them.
  EXPECT_EQ(find<QPushButton>("hide_downloaded_btn")->text(), "\U0001F441  Show All");
  // The active view's button is recognised by the accent colour in its style sheet, and the other
  // button must lack it.
  EXPECT_TRUE(find<QPushButton>("by_time_btn")->styleSheet().contains(qcolor("accent").name()));
  EXPECT_FALSE(
      find<QPushButton>("by_driver_btn")->styleSheet().contains(qcolor("accent").name()));
}

// The button says what the table does with the stored value, whatever its JSON type.
TEST_F(SessionBarTest, HideDownloadedLabelAgreesWithTheTableForEveryStoredValue) {
  // Each pair holds the raw JSON text and whether it counts as on: the number 1 and the string
  // "yes" do, the number 0 does not.
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"1", true}, {"\"yes\"", true}, {"false", false}, {"0", false}, {"\"\"", false}};
  for (const auto& [stored, hides] : cases) {
    gui.reset();
    gui = make_gui(std::string(R"({"hide_downloaded": )") + stored + "}");
    EXPECT_EQ(gui->hides_downloaded(), hides) << stored;
    EXPECT_EQ(find<QPushButton>("hide_downloaded_btn")->text(),
              hides ? "\U0001F441  Show All" : "\U0001F441  Hide Downloaded")
        << stored;
  }
}

TEST_F(SessionBarTest, PresetsDialogAddsRemovesReordersAndSaves) {
  gui.reset();
  gui = make_gui(R"({"session_name": "FP2", "session_presets": ["FP1", "FP2", "Final"]})");
  show_active();
  auto* dialog = open_presets();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Manage Session Presets");
  EXPECT_EQ(dialog->size(), QSize(340, 400));
  EXPECT_TRUE(dialog->isModal());
  auto* entry = dialog->findChild<QLineEdit*>("preset_entry");
  auto* list = dialog->findChild<QListWidget*>("presets_list");

  QTest::keyClicks(entry, "FP1");
  QTest::keyClick(entry, Qt::Key_Return);  // already listed: emptied, not added
  EXPECT_EQ(entry->text(), "");
  // Duplicates are matched by exact case, so "fp1" is added beside "FP1".
  QTest::keyClicks(entry, "fp1");
  QTest::keyClick(entry, Qt::Key_Return);
  // Typed straight after the last add, so the entry has to be empty again by now, or the new item
  // would read "fp1  Heat 9". The outer blanks are trimmed.
  QTest::keyClicks(entry, "  Heat 9 ");
  dialog->findChild<QPushButton*>("add_btn")->click();
  // Nothing is left after trimming, so no item is added.
  QTest::keyClicks(entry, "   ");
  QTest::keyClick(entry, Qt::Key_Return);
  EXPECT_EQ(dialog->presets(),
            (std::vector<std::string>{"FP1", "FP2", "Final", "fp1", "Heat 9"}));

  // Reordering from the keyboard: Alt+Up on the list, then the Move down button.
  list->setFocus();
  // Heat 9 goes from row 4 to 3 to 2. The second key press moves the same item only because the
  // selection follows it.
  list->setCurrentRow(4);
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(dialog->presets(),
            (std::vector<std::string>{"FP1", "FP2", "Heat 9", "Final", "fp1"}));
  // Swaps Heat 9 at row 2 with Final at row 3.
  dialog->findChild<QPushButton*>("move_down_btn")->click();
  EXPECT_EQ(list->currentItem()->text(), "Heat 9");  // the moved item stays selected
  list->setCurrentRow(0);
  QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);  // already first: stays
  EXPECT_EQ(dialog->presets(),
            (std::vector<std::string>{"FP1", "FP2", "Final", "Heat 9", "fp1"}));

  list->setCurrentRow(1);  // the active session's preset
  dialog->findChild<QPushButton*>("remove_btn")->click();
  dialog->findChild<QPushButton*>("save_btn")->click();
  // Saving closes the dialog, and its deletion is deferred, so events have to run before the
  // lookup at the end can find nothing.
  test::settle();

  // Five items less FP2 leaves four, which is also the count in the log line.
  const std::vector<std::string> expected{"FP1", "Final", "Heat 9", "fp1"};
  EXPECT_EQ(saved_config()["session_presets"], json(expected));
  EXPECT_EQ(gui->config_value("session_name"), "FP2");  // removing a preset keeps the name
  auto* combo = find<QComboBox>("session_combo");
  std::vector<std::string> choices;
  for (int i = 0; i < combo->count(); ++i) choices.push_back(combo->itemText(i).toStdString());
  EXPECT_EQ(choices, (std::vector<std::string>{"\u2014 None \u2014", "FP1", "Final", "Heat 9",
                                               "fp1"}));
  EXPECT_EQ(said(), std::vector<std::string>{"Session presets saved (4 items)."});
  EXPECT_EQ(gui->root()->findChild<PresetsDialog*>("presets_dialog"), nullptr);
}

TEST_F(SessionBarTest, PresetsDialogCancelOrCloseDropsEveryChange) {
  // A copy taken before any dialog opens, compared again after each way of leaving it.
  const json before = gui->config_value("session_presets");
  for (bool by_cancel : {true, false}) {
    auto* dialog = open_presets();
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>("presets_list");
    list->setCurrentRow(0);
    dialog->findChild<QPushButton*>("remove_btn")->click();
    // On the second round this also shows that the first removal was dropped: the reopened dialog
    // must start from the full list to end up one short.
    EXPECT_EQ(list->count(), static_cast<int>(before.size()) - 1);
    if (by_cancel) dialog->findChild<QPushButton*>("cancel_btn")->click();
    else dialog->close();
    test::settle();
    EXPECT_EQ(gui->root()->findChild<PresetsDialog*>("presets_dialog"), nullptr);
    EXPECT_EQ(gui->config_value("session_presets"), before);
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(SessionBarTest, FolderButtonMakesTheFolderAndReportsAFailureToOpenIt) {
  const auto folder = home.path() / "downloads";
  find<QPushButton>("folder_btn")->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], folder);
  // The fake opener creates nothing, so the folder cannot have come from it.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(log().empty());

  open_fails = true;
  find<QPushButton>("folder_btn")->click();
  // The line joins the folder's path with the error text that the opener supplied.
  EXPECT_EQ(said(), std::vector<std::string>{"Could not open " + folder.string() +
                                             ": no file manager"});
}

// Tab from the theme button reaches every button of the header, the session bar, the session
// table right after it (rows are picked there for the bottom bar), the bottom bar, the status
// bar and the devices panel, each with a name a screen reader can say; Enter and Space press
// the focused one.
TEST_F(SessionBarTest, TabVisitsEveryControlInVisualOrderAndEachHasAName) {
  show_active();
  test::named<QPushButton>(*gui, "theme_btn")->setFocus();
  ASSERT_TRUE(test::named<QPushButton>(*gui, "theme_btn")->hasFocus());
  // Focus given in code shows no ring. This is the baseline for the check on buttons reached by
  // Tab.
  EXPECT_FALSE(test::named<QPushButton>(*gui, "theme_btn")->property("keyboard_focus").toBool());
  std::vector<QWidget*> visited;
  // Stops when the focus returns to the first widget. The limit of 60 ends the walk if it never
  // does.
  for (int i = 0; i < 60; ++i) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    if (!visited.empty() && w == visited.front()) break;
    // Reached by Tab: its focus ring is on (a button focused by a click or in code has none).
    if (!visited.empty() && qobject_cast<QPushButton*>(w)) {
      EXPECT_TRUE(w->property("keyboard_focus").toBool()) << w->objectName().toStdString();
    }
    visited.push_back(w);
    QTest::keyClick(w, Qt::Key_Tab);
  }
  std::vector<std::string> names;
  for (QWidget* w : visited) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    const QString name = a->text(QAccessible::Name);
    EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
    names.push_back(w->objectName().toStdString());
  }
  const std::vector<std::string> expected{
      "theme_btn", "tutorial_btn", "help_btn", "settings_btn",
      "session_combo", "edit_presets_btn", "championship_field", "round_field", "track_field",
      "by_driver_btn", "by_time_btn", "sort_btn", "hide_downloaded_btn", "clear_screen_btn",
      "folder_btn", "format_all_btn",
      "session_table_view",
      "auto_btn", "auto_scan_btn", "scan_btn", "download_btn", "download_sel_btn",
      "report_link", "powered_link",
      "sidebar_arrow", "setup_now_btn"};
  // Anything else that takes the focus (the devices list) may sit between them.
  std::vector<std::string> seen;
  // Keeps the visiting order, so a control that is missed, visited twice or out of place makes the
  // lists differ.
  for (const auto& n : names)
    if (std::find(expected.begin(), expected.end(), n) != expected.end()) seen.push_back(n);
  EXPECT_EQ(seen, expected);

  // The gear is a drawn widget, so its button role and spoken name are checked separately.
  auto* gear = QAccessible::queryAccessibleInterface(test::named<GearIcon>(*gui, "settings_btn"));
  EXPECT_EQ(gear->role(), QAccessible::Button);
  EXPECT_EQ(gear->text(QAccessible::Name), "Settings");

  // Enter and Space press buttons, including the drawn gear and the links.
  test::named<QPushButton>(*gui, "tutorial_btn")->setFocus();
  QTest::keyClick(test::named<QPushButton>(*gui, "tutorial_btn"), Qt::Key_Return);
  test::named<GearIcon>(*gui, "settings_btn")->setFocus();
  QTest::keyClick(test::named<GearIcon>(*gui, "settings_btn"), Qt::Key_Space);
  // Focus is set again because the dialog opened by the previous key may hold it.
  test::named<GearIcon>(*gui, "settings_btn")->setFocus();
  QTest::keyClick(test::named<GearIcon>(*gui, "settings_btn"), Qt::Key_Enter);
  auto* report = find<QPushButton>("report_link");
  report->setFocus();
  QTest::keyClick(report, Qt::Key_Return);
  auto* arrow = find<QPushButton>("sidebar_arrow");
  arrow->setFocus();
  QTest::keyClick(arrow, Qt::Key_Space);
  EXPECT_EQ(find<QFrame>("devices_sidebar")->maximumWidth(), 22);  // folded
  // Each key opened its dialog: the welcome (Tutorial), the settings twice, the report.
  std::vector<std::string> dialogs;
  // Qt promises no order for its top-level widgets, so the names are sorted before comparing. Two
  // settings dialogs are expected, one for Space and one for Enter.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName().endsWith("_dialog"))
      dialogs.push_back(w->objectName().toStdString());
  std::sort(dialogs.begin(), dialogs.end());
  EXPECT_EQ(dialogs, (std::vector<std::string>{"feedback_dialog", "settings_dialog",
                                              "settings_dialog", "welcome_dialog"}));
}

// F6 walks the panes (header, devices panel, session bar, table, bottom bar) and round again;
// Shift+F6 walks them back; from the status bar F6 starts at the header. Each stop is the
// pane's first control, with its keyboard focus ring on.
TEST_F(SessionBarTest, F6MovesBetweenThePanesBothWays) {
  show_active();
  auto* theme = test::named<QPushButton>(*gui, "theme_btn");
  theme->setFocus();
  auto focused = [] {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName().toStdString() : std::string("(none)");
  };
  // Sends each key to whatever has the focus at that moment, so every step starts where the last
  // one ended.
  auto walk = [&](Qt::KeyboardModifiers mods, int steps) {
    std::vector<std::string> stops;
    for (int i = 0; i < steps; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, mods);
      stops.push_back(focused());
    }
    return stops;
  };
  // There are five panes, so the fifth step is back at the start. The backward walk below gives
  // the same stops reversed.
  EXPECT_EQ(walk(Qt::NoModifier, 5),
            (std::vector<std::string>{"sidebar_arrow", "session_combo", "session_table_view",
                                      "auto_btn", "theme_btn"}));
  EXPECT_EQ(walk(Qt::ShiftModifier, 5),
            (std::vector<std::string>{"auto_btn", "session_table_view", "session_combo",
                                      "sidebar_arrow", "theme_btn"}));
  EXPECT_EQ(walk(Qt::ShiftModifier, 1), std::vector<std::string>{"auto_btn"});
  EXPECT_TRUE(find<QPushButton>("auto_btn")->property("keyboard_focus").toBool());
  // The status bar is not one of the stops, so this covers F6 pressed from outside the cycle.
  find<QPushButton>("report_link")->setFocus();
  EXPECT_EQ(walk(Qt::NoModifier, 1), std::vector<std::string>{"theme_btn"});
}

// One case: the window's width and the stored width of the devices panel, both in pixels.
struct WindowWidth {
  int width;
  int sidebar;
};

class BarsFit : public ::testing::TestWithParam<WindowWidth> {};

// Every button of the bottom bar and the session bar shows its whole label, inside the window
// and clear of its neighbours, at the default size and at the narrowest window.
TEST_P(BarsFit, EveryButtonShowsItsWholeLabel) {
  test::TempHome home;
  std::filesystem::create_directories(home.state_dir());
  std::ofstream(home.state_dir() / "config.json")
      << json{{"devices_sidebar_width", GetParam().sidebar}}.dump();
  MychronDownloaderOptions o;
  o.output_dir = home.path() / "downloads";
  MychronGUI gui(o, test::quiet_window());
  gui.root()->resize(GetParam().width, 800);
  gui.root()->show();
  test::settle();
  // If the window refused this width, the checks below would measure a different layout from the
  // one the case names.
  ASSERT_EQ(gui.root()->width(), GetParam().width);

  std::vector<QPushButton*> buttons;
  for (const char* name :
       {"auto_btn", "auto_scan_btn", "scan_btn", "download_btn", "download_sel_btn"})
    buttons.push_back(test::named<QPushButton>(gui, name));
  // Takes every button in the session bar, so one added later is checked without a change here.
  for (auto* b : test::named<SessionBar>(gui, "session_bar_widget")->findChildren<QPushButton*>())
    buttons.push_back(b);
  const QRect window = gui.root()->rect();
  std::vector<QRect> placed;
  for (auto* b : buttons) {
    const std::string name = b->objectName().toStdString();
    EXPECT_TRUE(b->isVisible()) << name;
    // A button narrower than its size hint would cut its label.
    EXPECT_GE(b->width(), b->sizeHint().width()) << name;
    // The buttons have different parents, so their rectangles are mapped to window coordinates
    // before they are compared.
    const QRect r(b->mapTo(gui.root(), QPoint(0, 0)), b->size());
    EXPECT_TRUE(window.contains(r)) << name;
    // Left of the devices panel, not under it.
    EXPECT_LE(r.right(),
              test::named<QFrame>(gui, "devices_sidebar")->mapTo(gui.root(), QPoint(0, 0)).x())
        << name;
    // Comparing with the buttons already placed covers each pair once.
    for (const auto& other : placed) EXPECT_FALSE(r.intersects(other)) << name;
    placed.push_back(r);
  }
  // Nothing pushed the status bar off the bottom edge.
  auto* status = gui.root()->findChild<QWidget*>("status_bar");
  // The point lies one pixel below the bar's last row, so it equals the window's height when the
  // bar sits exactly on the bottom edge.
  EXPECT_EQ(status->mapTo(gui.root(), QPoint(0, status->height())).y(), gui.root()->height());
}

// The last case is the tightest: a panel given its full 560 pixels would leave just 340 of the 900
// for the bars.
INSTANTIATE_TEST_SUITE_P(Window, BarsFit,
                         ::testing::Values(WindowWidth{1000, 290}, WindowWidth{900, 290},
                                           WindowWidth{900, 560}));

}  // namespace
}  // namespace zek
