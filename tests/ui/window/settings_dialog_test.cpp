// The settings dialog driven as a user drives it: every tab changed, saved, the program
// started again and the values read back; Restore Defaults; Clean Cache; the Logs tab; an
// output folder that cannot be created.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QPushButton>
#include <QRadioButton>

#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/rules/palette.h"
#include "engine/support/log_event.h"
#include "ui/feedback_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/theme.h"
#include "tests/support/named_session.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A missing or malformed file makes the parse throw, which fails the test rather than passing for
// an empty configuration. ordered_json keeps the keys in file order, so two equal dumps mean the
// same keys, values and order.
json read_json(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

// Each test begins with a configuration on disk, a window built from it and the dialog already
// open. The window's callbacks write into the members below instead of asking a user, so a test
// clicks a button and then reads notices, opened or proposed_export. Calling start() again plays a
// restart over the same home.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before write_config(), because an ofstream does not create parent
    // folders, and the file has to exist before start() reads it.
    fs::create_directories(home.state_dir());
    // No subnet or interval is stored here, so tests that later expect "auto" or 5 minutes are
    // checking the program's own defaults.
    write_config({{"output_dir", (home.path() / "downloads").string()},
                  {"enable_udp_discovery", false},
                  {"enable_mdns_discovery", false}});
    start();
  }
  void TearDown() override {
    // The callbacks set in start() write to members declared after gui, which would be destroyed
    // before it. Ending the window here keeps them alive for as long as it can call them.
    gui.reset();
    apply_theme(Theme::dark);  // the palette is process-wide
    set_font_scale("medium");
  }

  // Replaces the whole file, so keys from an earlier call are gone unless they are given again.
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // following start() reads it.
  void write_config(const json& c) { std::ofstream(config_path()) << c.dump(2); }
  fs::path config_path() const { return home.state_dir() / "config.json"; }

  // The program as it starts: everything from the stored configuration.
  void start() {
    // The old window must go before the new one is built; the assignment below would otherwise
    // construct the second while the first still stands over the same state folder.
    gui.reset();
    GuiOptions g = test::quiet_window();
    g.notify = [this](const std::string& title, const std::string& text) {
      notices.push_back(title + "|" + text);
    };
    // Stands for a user who picks another file than the proposed one: the proposal is kept for the
    // test to examine, and the export goes to exported.txt.
    g.choose_export_file = [this](const std::string&, const fs::path& proposed) {
      proposed_export = proposed;
      return std::optional<fs::path>(home.path() / "exported.txt");
    };
    g.open_path = [this](const fs::path& p, std::string*) {
      opened.push_back(p);
      return true;
    };
    g.update_first_check_ms = g.update_recurring_first_ms = -1;
    gui = std::make_unique<MychronGUI>(MychronDownloaderOptions{}, std::move(g));
    dialog = gui->on_settings();
  }

  // Searches below the dialog, so labels of the main window need test::named() instead. The dialog
  // must be open: after a save, cancel or cache clean has closed it, assign on_settings() to
  // dialog again before the next lookup.
  template <class T>
  T* find(const char* name) const {
    T* w = dialog->findChild<T*>(name);
    if (!w) ADD_FAILURE() << "no widget " << name;
    return w;
  }
  QLineEdit* field(const char* name) const { return find<QLineEdit>(name); }
  void click(const char* name) const { find<QAbstractButton>(name)->click(); }
  // The buttons of a switch are told apart by their exact caption, so a changed caption in the
  // dialog has to be changed in the tests too.
  QAbstractButton* segment(const char* sw, const char* choice) const {
    for (auto* b : find<QWidget>(sw)->findChildren<QAbstractButton*>())
      if (b->text() == choice) return b;
    ADD_FAILURE() << "no segment " << choice;
    return nullptr;
  }
  bool log_has(const std::string& text) const {
    for (const auto& e : gui->log_entries()->snapshot())
      if (e.find(text) != std::string::npos) return true;
    return false;
  }

  test::TempHome home;
  std::unique_ptr<MychronGUI> gui;
  // Turns null by itself when the dialog object is destroyed, which is how the tests wait for it
  // to close.
  QPointer<SettingsDialog> dialog;
  std::vector<std::string> notices;
  std::vector<fs::path> opened;
  fs::path proposed_export;
};

TEST_F(SettingsDialogTest, EveryTabSavedAndReadBackAfterARestart) {
  const fs::path out = home.path() / "races" / "2026";
  field("interval_entry")->setText("5");
  find<QCheckBox>("skip_downloaded_box")->setChecked(false);
  find<QCheckBox>("hide_empty_box")->setChecked(false);
  EXPECT_FALSE(find<QCheckBox>("skip_recording_box")->isEnabled());
  // The spaces around the path must be trimmed: the stored value and the engine's folder are
  // compared with the bare path further down.
  field("output_entry")->setText(QString::fromStdString("  " + out.string() + "  "));
  find<QRadioButton>("layout_custom")->setChecked(true);
  find<QCheckBox>("level_box_date")->setChecked(true);
  for (int i = 0; i < 3; ++i) {  // date moved up to stand above driver
    // The button is looked up by name on each pass, so no pointer to a row that has since been
    // replaced is kept.
    click("level_up_date");
    test::settle();  // the rows are built again after each move
  }
  segment("theme_switch", "Light")->click();
  segment("font_switch", "Large")->click();
  EXPECT_TRUE(find<QCheckBox>("notifications_box")->isChecked());  // on unless turned off
  find<QCheckBox>("notifications_box")->setChecked(false);
  // The third entry, shown as "Wi-Fi only" and stored as "wifi".
  find<QComboBox>("interface_combo")->setCurrentIndex(2);
  field("subnet_entry")->setText(" 10.0.0.0/24 ");
  field("probes_entry")->setText("80");
  field("known_entry")->setText(" 10.0.0.5, , 10.0.0.6 ");
  field("owned_entry")->setText("10.0.0.9");
  click("save_btn");

  EXPECT_TRUE(test::wait_until([&] { return dialog.isNull(); }));
  EXPECT_TRUE(log_has("Settings saved!"));
  EXPECT_EQ(gui->engine().output_dir(), out);
  // Neither "races" nor "2026" was made by the test, so the save itself has to create the folder
  // with its missing parent.
  EXPECT_TRUE(fs::is_directory(out));
  // The appearance applies at once: the main window is rebuilt in the light palette.
  EXPECT_EQ(gui->theme(), Theme::light);
  EXPECT_EQ(COLORS, LIGHT_PALETTE);
  EXPECT_EQ(gui->font_size(), "large");

  const json stored = read_json(config_path());
  EXPECT_EQ(stored["output_dir"], out.string());
  EXPECT_EQ(stored["auto_interval"], 5.0);
  EXPECT_EQ(stored["skip_downloaded"], false);
  EXPECT_EQ(stored["hide_empty_sessions"], false);
  EXPECT_EQ(stored["save_mode"], "custom");
  EXPECT_EQ(stored["save_custom_parts"], json::array({"championship", "track", "date", "driver"}));
  EXPECT_EQ(stored["theme"], "light");
  EXPECT_EQ(stored["font_size"], "large");
  EXPECT_EQ(stored["notifications"], false);
  EXPECT_EQ(stored["preferred_interface"], "wifi");
  EXPECT_EQ(stored["subnet"], "10.0.0.0/24");
  EXPECT_EQ(stored["probes_in_flight"], 80);
  EXPECT_EQ(stored["known_ips"], json::array({"10.0.0.5", "10.0.0.6"}));
  EXPECT_EQ(stored["owned_ips"], json::array({"10.0.0.9"}));
  EXPECT_EQ(stored["skip_recording_dashes"], true);  // untouched by the dialog

  start();
  // The typed "5" comes back as "5.0". The check on the stored value cannot show this, since JSON
  // numbers compare by value and 5 equals 5.0.
  EXPECT_EQ(field("interval_entry")->text(), "5.0");
  EXPECT_FALSE(find<QCheckBox>("skip_downloaded_box")->isChecked());
  EXPECT_FALSE(find<QCheckBox>("hide_empty_box")->isChecked());
  EXPECT_EQ(field("output_entry")->text().toStdString(), out.string());
  EXPECT_TRUE(find<QRadioButton>("layout_custom")->isChecked());
  // A widget on a tab page that is not showing can be invisible without being hidden, so
  // isHidden() is asked rather than isVisible().
  EXPECT_FALSE(find<QWidget>("custom_levels")->isHidden());
  EXPECT_TRUE(segment("theme_switch", "Light")->isChecked());
  EXPECT_TRUE(segment("font_switch", "Large")->isChecked());
  EXPECT_FALSE(find<QCheckBox>("notifications_box")->isChecked());
  EXPECT_EQ(find<QComboBox>("interface_combo")->currentText(), "Wi-Fi only");
  EXPECT_EQ(field("known_entry")->text(), "10.0.0.5, 10.0.0.6");
  EXPECT_EQ(field("owned_entry")->text(), "10.0.0.9");
  // The levels follow the stored order: championship gives "Rotax Max 2026", track "Cremona", date
  // "15-04-2026" and driver "John Smith". The file name carries the same date as 260415.
  EXPECT_EQ(find<QLabel>("preview_tree")->text().toStdString(),
            "\U0001F4C1 " + out.string() +
                "\n   \u2514 \U0001F4C1 Rotax Max 2026\n      \u2514 \U0001F4C1 Cremona"
                "\n         \u2514 \U0001F4C1 15-04-2026\n            \u2514 \U0001F4C1 John Smith"
                "\n               \u2514 \U0001F3C1 "
                "John Smith_Heat1_Cremona_1m23.456s_260415_1013_1388.xrk");
}

// Runs the button twice from the same stored values: first with Cancel, which must leave the file
// as it was, then with Save, which must write the defaults.
TEST_F(SettingsDialogTest, RestoreDefaultsResetsTheFieldsAndOnlySaveStoresThem) {
  write_config({{"output_dir", (home.path() / "custom").string()},
                {"auto_interval", 2.5},
                {"subnet", "10.1.0.0/16"},
                {"owned_ips", json::array({"10.1.0.7"})},
                {"save_mode", "custom"},
                {"save_custom_parts", json::array({"date"})},
                {"enable_udp_discovery", false}});
  start();
  // Taken after start(), so anything the start itself writes is already included and a later
  // difference can come only from the dialog.
  const std::string before = read_json(config_path()).dump();
  click("restore_btn");
  EXPECT_EQ(field("output_entry")->text(), "downloads");
  EXPECT_EQ(field("interval_entry")->text(), "5");
  EXPECT_EQ(field("subnet_entry")->text(), "auto");
  EXPECT_EQ(field("owned_entry")->text(), "");
  EXPECT_TRUE(find<QRadioButton>("layout_standard")->isChecked());
  EXPECT_TRUE(find<QWidget>("custom_levels")->isHidden());
  click("cancel_btn");
  EXPECT_TRUE(test::wait_until([&] { return dialog.isNull(); }));
  EXPECT_EQ(read_json(config_path()).dump(), before);

  // Cancel destroyed the first dialog, and the new one is filled from the stored values again, so
  // the defaults have to be restored once more before saving.
  dialog = gui->on_settings();
  click("restore_btn");
  click("save_btn");
  // Read straight after the click, with no waiting: the save must have written the file by the
  // time click() returns.
  const json stored = read_json(config_path());
  EXPECT_EQ(stored["output_dir"], "downloads");
  EXPECT_EQ(stored["auto_interval"], 5.0);
  EXPECT_EQ(stored["subnet"], "auto");
  EXPECT_EQ(stored["owned_ips"], json::array());
  EXPECT_EQ(stored["save_mode"], "standard");
  EXPECT_EQ(stored["save_custom_parts"], json::array({"date"}));  // levels are kept
}

// The team folder beside the output folder: stored only once set, and the header's team
// line then shows the laptops that published there.
TEST_F(SettingsDialogTest, TeamFolderIsStoredOnlyWhenSetAndTheHeaderShowsTheTeam) {
  auto* team_line = test::named<QLabel>(*gui, "team_label");
  ASSERT_NE(team_line, nullptr);
  EXPECT_TRUE(team_line->isHidden());
  click("save_btn");
  EXPECT_TRUE(test::wait_until([&] { return dialog.isNull(); }));
  // With the field left empty the key must be absent, not present with an empty value.
  EXPECT_FALSE(read_json(config_path()).contains("team_folder"));

  const fs::path team = home.path() / "Team";
  fs::create_directories(team / ".zek-team");
  // The heartbeat is in whole seconds since the epoch. Taking the current time is what makes the
  // header say "just now" for this laptop.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::ofstream(team / ".zek-team" / "pitb.json")
      << json{{"laptop", "pitb"}, {"host", "Pit B"}, {"heartbeat", now}, {"downloaded", json::object()}}
             .dump();
  dialog = gui->on_settings();
  field("team_folder_entry")->setText(QString::fromStdString(" " + team.string() + " "));
  click("save_btn");
  EXPECT_TRUE(test::wait_until([&] { return dialog.isNull(); }));
  EXPECT_EQ(read_json(config_path())["team_folder"], team.string());
  // Looked up again instead of reusing the earlier pointer, because a save can rebuild the main
  // window and its labels.
  team_line = test::named<QLabel>(*gui, "team_label");
  EXPECT_TRUE(test::wait_until([&] { return !team_line->isHidden(); }));
  // One other laptop was written to the folder, so the count of 2 includes the laptop running this
  // window. Only the start of the text is compared.
  EXPECT_TRUE(team_line->text().startsWith(QString::fromUtf8("Team: 2 laptops \u2014 Pit B just now")))
      << team_line->text().toStdString();
}

// An output folder that cannot be created (a file stands where a parent folder should be)
// is refused out loud; the engine, the stored file and the open dialog stay as they were.
TEST_F(SettingsDialogTest, UncreatableOutputFolderIsRefusedAndNothingChanges) {
  std::ofstream(home.path() / "plainfile") << "x";
  const fs::path before_dir = gui->engine().output_dir();
  const std::string before = read_json(config_path()).dump();
  field("output_entry")->setText(QString::fromStdString((home.path() / "plainfile" / "sub").string()));
  // A valid change beside the bad folder: it must not be stored either, which shows that the
  // refusal covers the whole save and not one field.
  field("subnet_entry")->setText("10.9.9.0/24");
  click("save_btn");
  test::settle();
  ASSERT_EQ(notices.size(), 1u);
  // rfind() with position 0 tests for a prefix. The notice was recorded as title, bar, text, and
  // the part after the prefix depends on the path, so it is not compared.
  EXPECT_EQ(notices[0].rfind("Settings|Cannot create the output folder ", 0), 0u) << notices[0];
  EXPECT_NE(notices[0].find("Nothing was saved."), std::string::npos);
  EXPECT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(gui->engine().output_dir(), before_dir);
  EXPECT_EQ(gui->config_value("subnet"), "auto");
  EXPECT_EQ(read_json(config_path()).dump(), before);
  EXPECT_FALSE(log_has("Settings saved!"));
}

// "abc" is not a number at all, while 0 and -1 are numbers outside the accepted range, above 0 and
// up to 1440. In each case the interval stays at 5 and the subnet typed beside it is still stored.
TEST_F(SettingsDialogTest, BadIntervalKeepsThePreviousOneAndStoresTheRest) {
  for (const char* typed : {"abc", "0", "-1"}) {
    dialog = gui->on_settings();
    field("interval_entry")->setText(typed);
    field("subnet_entry")->setText("10.2.0.0/16");
    click("save_btn");
    test::settle();
    const json stored = read_json(config_path());
    EXPECT_EQ(stored["auto_interval"], 5) << typed;
    EXPECT_EQ(stored["subnet"], "10.2.0.0/16") << typed;
  }
  // Only a number the scanner cannot wait is worth a word; unreadable text is ignored.
  EXPECT_TRUE(log_has("The auto interval must be a number of minutes above 0 and at most 1440 "
                      "(a day), not -1. Kept 5 minutes."));
}

TEST_F(SettingsDialogTest, CleanCacheForgetsHistoryAndAddressesAtOnce) {
  // Gives the history one entry, so that finding it empty afterwards proves something was removed.
  gui->engine().mark_downloaded("10.0.0.5", test::named_session("a.xrz"), home.path() / "a.xrk");
  gui->set_config_value("owned_ips", json::array({"10.0.0.5"}));
  gui->set_config_value("known_ips", json::array({"10.0.0.6"}));
  gui->set_config_value("cached_device_ips", json::array({"10.0.0.7"}));
  // Puts the three address lists on disk first, so the empty lists read back later are the work of
  // the button.
  gui->save_config();
  field("subnet_entry")->setText("10.3.0.0/16");  // an unsaved change, dropped
  click("clean_cache_btn");
  EXPECT_TRUE(test::wait_until([&] { return dialog.isNull(); }));
  EXPECT_EQ(read_json(home.state_dir() / "download_history.json")["downloaded"], json::object());
  const json stored = read_json(config_path());
  EXPECT_EQ(stored["owned_ips"], json::array());
  EXPECT_EQ(stored["known_ips"], json::array());
  EXPECT_EQ(stored["cached_device_ips"], json::array());
  EXPECT_EQ(stored["subnet"], "auto");
  EXPECT_TRUE(log_has(
      "Download cache cleared \u2014 all sessions marked as new and known devices forgotten."));
  EXPECT_TRUE(log_has("Owned-IP restriction cleared too \u2014 the next scan covers the whole network."));
}

TEST_F(SettingsDialogTest, LogsTabExportsClearsAndOpensTheConnectionLogs) {
  gui->log_entries()->clear();
  gui->log_entries()->append("[10:00:00]  first");
  gui->log_entries()->append("[10:00:01]  second");
  // The dialog opened by start() is older than the two entries above, so it is closed and a new
  // one is filled from the log as it now stands.
  dialog->close();
  dialog = gui->on_settings();
  EXPECT_EQ(find<QPlainTextEdit>("log_view")->toPlainText().toStdString(),
            "[10:00:00]  first\n[10:00:01]  second\n");
  EXPECT_EQ(find<QLabel>("log_count")->text(), "2 entries");

  click("export_btn");
  // Found at position 0 of the whole path, so the proposal is a bare file name without a folder.
  EXPECT_EQ(proposed_export.string().rfind("mychron_log_", 0), 0u);
  EXPECT_EQ(proposed_export.extension(), ".txt");
  // Binary mode compares the bytes as written. The file has no line break after the last entry,
  // while the view above ends each entry with one.
  std::ifstream in(home.path() / "exported.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "[10:00:00]  first\n[10:00:01]  second");
  EXPECT_TRUE(log_has("Logs exported to " + (home.path() / "exported.txt").string()));

  click("clear_logs_btn");
  EXPECT_EQ(gui->log_entries()->size(), 0u);
  EXPECT_EQ(find<QPlainTextEdit>("log_view")->toPlainText(), "(log cleared)");
  // The label keeps the count from when the dialog was opened: the export has since logged a line
  // and the clearing has emptied the log, and it still reads 2.
  EXPECT_EQ(find<QLabel>("log_count")->text(), "2 entries");

  click("conn_logs_btn");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], gui->engine().conn_log()->dir().value());
}

// Screen readers name every control the keyboard reaches, here and in the report dialog.
TEST_F(SettingsDialogTest, EveryControlHasAName) {
  auto check = [](QWidget* root) {
    for (auto* w : root->findChildren<QWidget*>()) {
      // A drop-down's list is a window of its own, named by its drop-down.
      if (!(w->focusPolicy() & Qt::TabFocus) || w->isHidden() || w->window() != root) continue;
      // A button with a caption needs no separate name, since Qt offers the caption to screen
      // readers; other controls must have an accessible name set.
      auto* b = qobject_cast<QAbstractButton*>(w);
      const bool named = !w->accessibleName().isEmpty() || (b && !b->text().isEmpty());
      EXPECT_TRUE(named) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
  };
  check(dialog);
  check(gui->open_feedback_dialog());
}

// The console's looks become colours in the window's log, never terminal codes, and the
// shared console lines speak of settings by the labels of this dialog.
TEST_F(SettingsDialogTest, TheLogShowsTonesAsColoursAndSettingsByTheirLabels) {
  gui->log_entries()->clear();
  log_line("scan.found_udp", Tone::success, "Found 2 dash(es) by UDP");
  log_line("scan.owned", Tone::plain, "3 IP(s) in owned_ips list");
  log_line("download.failed", Tone::error, "a_0001.xrz failed");
  // This line goes straight to the window, the three above through log_line(). Both ways must end
  // with the setting's label in place of its key.
  gui->on_log_line("   (from owned_ips setting. To scan everything, clear the owned_ips field "
                   "in Settings.)");
  dialog->close();
  dialog = gui->on_settings();
  auto* view = find<QPlainTextEdit>("log_view");
  const QString text = view->toPlainText();
  // 0x1b is the escape character that begins a terminal colour code.
  EXPECT_FALSE(text.contains(QChar(0x1b))) << text.toStdString();
  EXPECT_FALSE(text.contains("owned_ips")) << text.toStdString();
  EXPECT_TRUE(text.contains("3 IP(s) in \"Restrict to these dash IPs\" (Settings \u2192 Network) list"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("clear the \"Restrict to these dash IPs\""));
  // Takes the first line containing the words and the colour of its first piece of text, so it
  // suits lines written in one colour. With no match it returns an invalid QColor, which differs
  // from any palette colour and fails the comparison.
  auto colour_of = [&](const char* words) {
    for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
      if (b.text().contains(words)) return b.begin().fragment().charFormat().foreground().color();
    return QColor();
  };
  EXPECT_EQ(colour_of("Found 2 dash(es)"), qcolor("success"));
  EXPECT_EQ(colour_of("a_0001.xrz failed"), qcolor("error"));
  // The plain line is searched for by its rewritten wording, "in owned_ips list" having become the
  // quoted label, and it must have the ordinary text colour.
  EXPECT_EQ(colour_of("in \"Restrict"), qcolor("text_primary"));
  // What the report attaches and the export writes has no terminal codes either.
  for (const auto& line : gui->log_entries()->snapshot())
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
}

}  // namespace
}  // namespace zek
