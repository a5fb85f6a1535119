// Router recognition setup in the window without a network: the first-run opening and Skip,
// the banner and the chip, the nothing-found page with its diagnostic file, a theme switch
// under the open wizard, and the quick device editor's list edits. The engine is handed an
// adapter list with nothing on it, so no survey or scan ever reaches the host's network.

#include <set>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "engine/discovery/interfaces.h"
#include "engine/mychron_downloader.h"
#include "tests/ui/window/setup_fixture.h"
#include "ui/feedback_dialog.h"

namespace zek {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

GuiOptions without_network() { return test::without_network(); }

Json records(std::initializer_list<const char*> ips) {
  Json out = Json::array();
  for (const char* ip : ips)
    out.push_back({{"ip", ip}, {"driver_name", std::string("Driver ") + ip}, {"device_type", "mychron"}});
  return out;
}

class SetupWizardWindow : public test::SetupWindow {};

TEST_F(SetupWizardWindow, FirstRunOpensTheWizardOnceAndSkipKeepsItClosed) {
  open(Json::object(), without_network());
  EXPECT_NE(find("setup_run_btn"), nullptr) << "the banner shows while setup is missing";
  ASSERT_TRUE(test::wait_until([&] { return wizard() != nullptr; }, 3s));
  EXPECT_TRUE(gui->setup_in_progress());
  EXPECT_NE(find<QWidget>("setup_overlay"), nullptr);
  // The Race Studio 3 check resolves into one of its two lines.
  ASSERT_TRUE(test::wait_until(
      [&] { return !texts("setup_rs3_label").isEmpty() && texts("setup_rs3_label")[0].contains("Race Studio 3 is"); }));

  click("setup_skip_link");
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_EQ(find<QWidget>("setup_overlay"), nullptr);
  EXPECT_FALSE(gui->setup_in_progress());
  EXPECT_TRUE(gui->setup_skipped());
  EXPECT_EQ(find("setup_run_btn"), nullptr) << "Skip takes the banner away";
  ASSERT_TRUE(test::wait_until(
      [&] { return test::named<QLabel>(*gui, "status_label")->text() == "Ready"; }));
  gui->maybe_open_router_setup();
  EXPECT_EQ(wizard(), nullptr) << "after Skip it does not reopen by itself";
  // "Setup now" still opens it.
  click("setup_now_btn");
  EXPECT_NE(wizard(), nullptr);
  EXPECT_FALSE(log_has("not available yet"));
}

TEST_F(SetupWizardWindow, ConfiguredDevicesShowTheChipInsteadOfTheBanner) {
  for (const auto& [list, chip] :
       std::vector<std::pair<Json, QString>>{{records({"10.0.0.2", "10.0.0.3"}), "  \u25cf Setup: 2 devices  \u270f  "},
                                             {records({"10.0.0.2"}), "  \u25cf Setup: 1 device  \u270f  "}}) {
    open({{"setup_devices", list}}, without_network());
    EXPECT_EQ(find("setup_run_btn"), nullptr);
    EXPECT_EQ(find("setup_now_btn"), nullptr);
    ASSERT_NE(find("setup_chip"), nullptr);
    EXPECT_EQ(find("setup_chip")->text(), chip);
    test::wait_until([] { return false; }, 900ms);
    EXPECT_EQ(wizard(), nullptr) << "no automatic wizard once setup is done";
    gui.reset();
  }
}

TEST_F(SetupWizardWindow, NothingFoundListsTheReasonsAndWritesTheDiagnosticFile) {
  open({{"owned_ips", Json::array({"10.0.0.9"})}}, without_network());
  gui->on_run_setup();
  click("setup_find_btn");
  ASSERT_TRUE(test::wait_until(
      [&] { return wizard() && wizard()->screen() == SetupWizard::Screen::nothing_found; }, 10s));
  EXPECT_EQ(texts("setup_subtitle"), QStringList{"No dash found \u2014 here is why"});
  const QStringList reasons = texts("setup_reason");
  ASSERT_GE(reasons.size(), 2);
  EXPECT_TRUE(reasons[0].startsWith("No usable network")) << reasons[0].toStdString();
  EXPECT_TRUE(reasons[1].startsWith("\u2192 Connect this laptop")) << reasons[1].toStdString();
  EXPECT_TRUE(log_has("No usable network"));

  // The file named on the page exists and carries the survey and the window's block.
  ASSERT_TRUE(wizard()->diag_path().has_value());
  const auto path = *wizard()->diag_path();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(texts("setup_diag_label"),
            QStringList{QString::fromStdString("Diagnostic saved: " + path.filename().string() +
                                               " \u2014 'Send report' attaches it for us.")});
  std::ifstream in(path);
  const Json diag = Json::parse(in);
  EXPECT_EQ(diag["survey"]["network"]["kind"], "none");
  EXPECT_EQ(diag["config"]["owned_ips"], Json::array({"10.0.0.9"}));
  EXPECT_TRUE(diag.contains("app_version"));

  // Retry runs a new survey on a fresh survey screen (looked at before the event loop runs
  // again: without adapters the new survey ends at once).
  find("setup_retry_btn")->click();
  EXPECT_EQ(wizard()->screen(), SetupWizard::Screen::survey);
  QStringList subtitles, sweep_lines;
  for (auto* l : wizard()->overlay()->findChildren<QLabel*>("setup_subtitle")) subtitles << l->text();
  for (auto* l : wizard()->overlay()->findChildren<QLabel*>("step_text_sweep")) sweep_lines << l->text();
  EXPECT_EQ(subtitles, QStringList{"Recognising your network\u2026"});
  EXPECT_EQ(sweep_lines, QStringList{""});
  ASSERT_TRUE(test::wait_until(
      [&] { return wizard()->screen() == SetupWizard::Screen::nothing_found; }, 10s));

  // Send report: the wizard goes, setup is skipped for this run, the feedback dialog opens.
  int opened = 0;
  gui->set_feedback_opener([&](std::string*) { return ++opened > 0; });
  click("setup_send_report_btn");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_TRUE(gui->setup_skipped());
  // Nothing was confirmed: the configuration is as it was.
  EXPECT_EQ(config("owned_ips"), Json::array({"10.0.0.9"}));
  EXPECT_TRUE(config("router_setup").is_null() || config("router_setup").empty());
}

TEST_F(SetupWizardWindow, ThemeSwitchKeepsTheWizardUsableAndCancelReleasesIt) {
  open(Json::object(), without_network());
  gui->on_run_setup();
  ASSERT_NE(wizard(), nullptr);
  gui->on_theme_toggle();
  test::settle();
  ASSERT_NE(wizard(), nullptr) << "the wizard survives the rebuild";
  EXPECT_TRUE(gui->setup_in_progress());
  auto* overlay = find<QWidget>("setup_overlay");
  ASSERT_NE(overlay, nullptr);
  // Drawn above the new frame, and still driving the flow.
  EXPECT_EQ(gui->root()->childAt(overlay->geometry().center()) != nullptr, true);
  EXPECT_TRUE(overlay->isAncestorOf(gui->root()->childAt(overlay->geometry().center())) ||
              gui->root()->childAt(overlay->geometry().center()) == overlay);
  EXPECT_NE(find("setup_run_btn"), nullptr) << "the banner is rebuilt too";
  click("setup_cancel_btn");
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_FALSE(gui->setup_in_progress());
  EXPECT_FALSE(gui->setup_skipped()) << "Cancel neither skips nor completes";
  EXPECT_NE(find("setup_run_btn"), nullptr);
  click("setup_run_btn");
  EXPECT_NE(wizard(), nullptr) << "and it opens again";
}

// A keyboard user cannot see the controls the overlay lies over; Tab and Shift+Tab must pass
// them by and still reach every button of the wizard.
TEST_F(SetupWizardWindow, TabNeverStopsOnAControlTheOverlayCovers) {
  open(Json::object(), without_network());
  ASSERT_TRUE(test::wait_until([&] { return wizard() != nullptr; }, 3s));
  QWidget* root = gui->root();
  root->show();
  QApplication::setActiveWindow(root);
  ASSERT_TRUE(QTest::qWaitForWindowActive(root));
  QWidget* overlay = find<QWidget>("setup_overlay");
  ASSERT_NE(overlay, nullptr);
  const QRect covered_area(overlay->mapTo(root, QPoint(0, 0)), overlay->size());
  for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
    find<QPushButton>("setup_cancel_btn")->setFocus(Qt::TabFocusReason);
    std::set<std::string> reached;
    for (int i = 0; i < 40; ++i) {
      QWidget* w = QApplication::focusWidget();
      ASSERT_NE(w, nullptr);
      const bool inside = overlay->isAncestorOf(w);
      EXPECT_TRUE(inside || !covered_area.contains(w->mapTo(root, w->rect().center())))
          << w->objectName().toStdString() << " has focus under the overlay";
      if (inside) reached.insert(w->objectName().toStdString());
      QTest::keyClick(w, key);
    }
    for (const char* name : {"setup_cancel_btn", "setup_find_btn", "setup_skip_link"})
      EXPECT_TRUE(reached.count(name)) << name << " never reached with key " << key;
  }
}

TEST_F(SetupWizardWindow, EditorRemovesByAddressAndOnlySaveWrites) {
  open({{"setup_devices", records({"10.0.0.1", "10.0.0.2", "10.0.0.3"})}}, without_network());
  ASSERT_NE(gui->on_open_quick_editor(), nullptr);
  ASSERT_NE(editor(), nullptr);
  EXPECT_TRUE(editor()->isModal());
  auto remove = [&](const char* ip) {
    for (auto* row : editor()->findChildren<QWidget*>("editor_row"))
      if (row->isVisible() && row->property("ip").toString() == ip) {
        row->findChild<QPushButton*>("editor_remove_btn")->click();
        test::settle();
        return;
      }
    ADD_FAILURE() << "no row for " << ip;
  };
  remove("10.0.0.2");
  remove("10.0.0.3");
  EXPECT_EQ(editor()->working(), records({"10.0.0.1"}));
  // Closing by the window frame writes nothing.
  editor()->close();
  test::settle();
  EXPECT_EQ(config("setup_devices"), records({"10.0.0.1", "10.0.0.2", "10.0.0.3"}));

  // Add Device when the scan finds nothing new.
  gui->on_open_quick_editor();
  click("editor_add_btn");
  wait_workers();
  EXPECT_TRUE(log_has("No new devices found on network."));
  EXPECT_EQ(find("editor_add_btn")->text(), "+ Add Device");
  EXPECT_EQ(editor()->working().size(), 3u);

  // Save with records updates the chip's count.
  remove("10.0.0.1");
  click("editor_save_btn");
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(config("setup_devices"), records({"10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(find("setup_chip")->text(), "  \u25cf Setup: 2 devices  \u270f  ");
  EXPECT_TRUE(log_has("Setup updated: 2 device(s)."));

  // Save with an empty list brings the banner back and the wizard is available again.
  gui->on_open_quick_editor();
  remove("10.0.0.2");
  remove("10.0.0.3");
  click("editor_save_btn");
  EXPECT_FALSE(gui->setup_complete());
  EXPECT_EQ(find("setup_chip"), nullptr);
  EXPECT_NE(find("setup_run_btn"), nullptr);
  EXPECT_NE(find("setup_now_btn"), nullptr);
}

// Add Device takes a typed address (Return or its button) where no scan reaches the dash;
// what it refuses, and a scan that finds nothing, are said in the dialog itself. Cancel drops
// every change.
TEST_F(SetupWizardWindow, EditorTakesATypedAddressAndSaysWhatItDidNotAdd) {
  open({{"setup_devices", records({"10.0.0.1"})}}, without_network());
  gui->on_open_quick_editor();
  ASSERT_NE(editor(), nullptr);
  auto* field = find<QLineEdit>("editor_address_field");
  ASSERT_NE(field, nullptr);
  auto status = [&] {
    auto* label = find<QLabel>("editor_status");
    return label ? label->text().toStdString() : std::string("(no editor)");
  };
  struct Typed {
    const char* text;
    bool by_return;
    const char* said;  // empty: added
  };
  for (const Typed& t : {Typed{"10.0.0.9", false, ""}, Typed{" 10.0.0.7 ", true, ""},
                         Typed{"10.0.0.1", false, "10.0.0.1 is already in the list."},
                         Typed{"10.0.0.300", true, "\"10.0.0.300\" is not a dash address"},
                         Typed{"", false, "Type a dash address"}}) {
    field->setText(t.text);
    field->setFocus(Qt::MouseFocusReason);
    if (t.by_return)
      QTest::keyClick(field, Qt::Key_Return);
    else
      click("editor_add_address_btn");
    if (*t.said)
      EXPECT_EQ(status().rfind(t.said, 0), 0u) << t.text << ": " << status();
    else
      EXPECT_EQ(status(), "") << t.text;
  }
  std::vector<std::string> listed;
  for (const auto& record : editor()->working()) listed.push_back(record.value("ip", ""));
  EXPECT_EQ(listed, (std::vector<std::string>{"10.0.0.1", "10.0.0.9", "10.0.0.7"}));

  click("editor_add_btn");
  wait_workers();
  EXPECT_EQ(status(), "No new devices found on network.");

  click("editor_cancel_btn");
  test::settle();
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(config("setup_devices"), records({"10.0.0.1"}));

  // The report dialog's Cancel closes it without sending.
  FeedbackDialog* report = gui->open_feedback_dialog();
  ASSERT_NE(report, nullptr);
  QPointer<FeedbackDialog> alive(report);
  report->findChild<QPushButton*>("feedback_cancel_btn")->click();
  test::settle();
  EXPECT_TRUE(!alive || !alive->isVisible());
}

TEST_F(SetupWizardWindow, ClearSetupAsksFirstAndEmptiesBothLists) {
  open({{"setup_devices", records({"10.0.0.1", "10.0.0.2"})},
        {"discovered_devices", records({"10.0.0.7"})}},
       without_network());
  gui->on_open_quick_editor();
  answer = false;
  click("editor_clear_btn");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("Clear Setup: Clear all setup devices?\n\n", 0), 0u);
  EXPECT_NE(editor(), nullptr);
  EXPECT_EQ(config("setup_devices").size(), 2u);

  answer = true;
  click("editor_clear_btn");
  EXPECT_EQ(editor(), nullptr);
  EXPECT_EQ(config("setup_devices"), Json::array());
  EXPECT_EQ(config("discovered_devices"), Json::array());
  EXPECT_NE(find("setup_run_btn"), nullptr);

  // Re-run Full Setup goes from the editor to the wizard.
  gui->set_config_value("setup_devices", records({"10.0.0.1"}));
  gui->on_open_quick_editor();
  click("editor_rerun_btn");
  EXPECT_EQ(editor(), nullptr);
  EXPECT_NE(wizard(), nullptr);
}

}  // namespace
}  // namespace zek
