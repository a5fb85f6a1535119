// The window doing its main job against simulated dashes over loopback, driven the way a
// user drives it: press Scan and wait for the table, press Download All and wait for the
// rows to turn done, switch views, move a column and start again, close during a transfer.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "app/stop_signal_notifier.h"
#include "collect/column_order.h"
#include "engine/discovery/discovery_socket.h"
#include "platform/stop_signal.h"
#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/window_sim_fixture.h"
#include "ui/device_notice.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

using test::WindowSim;

// Three sessions on one dash and two on the other must give five rows, all tagged as found and
// none as saved.
TEST_F(WindowSim, ScanListsEverySessionOfEveryDashAsNotSaved) {
  add_dash("Ann", 3, 4000);
  add_dash("Bob", 2, 4000);
  open();
  scan(5);
  const auto rows = session_rows();
  // The ASSERT inside scan() leaves only scan(), so the count is checked again here, where a
  // failure ends the test.
  ASSERT_EQ(rows.size(), 5u);
  std::set<std::string> names;
  for (const auto& r : rows) {
    names.insert(r.data().toString().toStdString());
    EXPECT_TRUE(has_tag(r, "found")) << r.data().toString().toStdString();
    EXPECT_NE(status_cell(r).find("not saved"), std::string::npos) << status_cell(r);
  }
  // The two leading spaces belong to the cell's text, so the name must be looked up with them.
  EXPECT_TRUE(names.count("  a_0001.xrz"));
  // One dash row per dash in the grouped view (in the order their listings arrived), each
  // named by its driver.
  ASSERT_EQ(model().rowCount(), 2);
  // Both names are joined into one string because either dash may come first.
  const QString dash_rows =
      model().index(0, 0).data().toString() + "|" + model().index(1, 0).data().toString();
  EXPECT_TRUE(dash_rows.contains("Ann") && dash_rows.contains("Bob")) << dash_rows.toStdString();
}

// Rows picked from the keyboard: Ctrl+arrows move without picking, Space picks the row and a
// second Space puts it back; Download Selected saves exactly the picked ones.
TEST_F(WindowSim, SpacePicksAndUnpicksRowsForDownloadSelected) {
  add_dash("Ann", 3, 4000);
  open();
  gui->root()->show();
  QApplication::setActiveWindow(gui->root());
  ASSERT_TRUE(QTest::qWaitForWindowActive(gui->root()));
  scan(3);
  auto* view = test::named<SessionTableView>(*gui, "session_table_view");
  view->setFocus(Qt::TabFocusReason);
  auto rows = session_rows();
  ASSERT_EQ(rows.size(), 3u);
  view->selectionModel()->setCurrentIndex(rows[0], QItemSelectionModel::Clear);
  QTest::keyClick(view, Qt::Key_Space);
  QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Space);
  QTest::keyClick(view, Qt::Key_Space);
  QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Space);
  auto picked = [&] {
    std::vector<bool> out;
    for (const auto& r : session_rows())
      out.push_back(view->selectionModel()->isRowSelected(r.row(), r.parent()));
    return out;
  };
  ASSERT_EQ(picked(), (std::vector<bool>{true, false, true}));

  button("download_sel_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        rows = session_rows();
        return idle() && has_tag(rows[0], "downloaded_new") && has_tag(rows[2], "downloaded_new");
      },
      20s))
      << dump();
  EXPECT_FALSE(has_tag(rows[1], "downloaded_new")) << dump();
  EXPECT_EQ(files_in(home.path() / "sessions").size(), 2u) << dump();
}

// The window's commands from the keyboard alone: each shortcut is named in its control's
// tooltip, is refused where a click on its button is refused (the same words), and works
// from a text field too: F5 lists the dash, Ctrl+Shift+D saves the picked row, Ctrl+D the
// rest, F1 opens help and Ctrl+, the settings.
TEST_F(WindowSim, ShortcutsDoWhatTheirButtonsDoAndTheTooltipsNameThem) {
  add_dash("Ann", 3, 4000);
  std::vector<std::string> opened;
  GuiOptions options;
  options.open_url = [&](const std::string& url) { opened.push_back(url); };
  // The first start's welcome comes 300 ms after the window: over it, F1 and Ctrl+, reach the
  // dialog, not the window (a slower machine, Wine among them, gets there before the keys).
  options.offer_welcome = false;
  open(std::move(options));
  gui->root()->show();
  QApplication::setActiveWindow(gui->root());
  ASSERT_TRUE(QTest::qWaitForWindowActive(gui->root()));
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : gui->root(), key, mods);
  };

  struct Key {
    const char* control;
    const char* shown;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  };
  const Key keys[] = {{"scan_btn", "F5", Qt::Key_F5, Qt::NoModifier},
                      {"download_btn", "Ctrl+D", Qt::Key_D, Qt::ControlModifier},
                      {"download_sel_btn", "Ctrl+Shift+D", Qt::Key_D,
                       Qt::ControlModifier | Qt::ShiftModifier},
                      {"settings_btn", "Ctrl+,", Qt::Key_Comma, Qt::ControlModifier},
                      {"help_btn", "F1", Qt::Key_F1, Qt::NoModifier}};
  for (const Key& k : keys)
    EXPECT_TRUE(test::named<QWidget>(*gui, k.control)->toolTip().contains(
        QString("(") + k.shown + ")"))
        << k.control << ": " << test::named<QWidget>(*gui, k.control)->toolTip().toStdString();

  // A key is refused where its button is, in the same words: Download Selected with nothing
  // picked, Download All while the scan F5 started runs.
  auto last_line = [&] {
    auto lines = gui->log_entries()->snapshot();
    return lines.empty() ? std::string() : lines.back().substr(12);
  };
  auto refused_alike = [&](const Key& k) {
    button(k.control)->click();
    const std::string clicked = last_line();
    const std::size_t before = gui->log_entries()->snapshot().size();
    press(k.key, k.mods);
    EXPECT_EQ(gui->log_entries()->snapshot().size(), before + 1) << k.control;
    EXPECT_EQ(last_line(), clicked) << k.control;
  };
  refused_alike(keys[2]);
  press(Qt::Key_F5);
  ASSERT_TRUE(gui->is_running());
  refused_alike(keys[1]);
  ASSERT_TRUE(test::wait_until([&] { return idle() && session_rows().size() == 3; }, 20s))
      << dump();
  auto* view = test::named<SessionTableView>(*gui, "session_table_view");
  view->setFocus(Qt::TabFocusReason);
  view->selectionModel()->setCurrentIndex(session_rows()[1], QItemSelectionModel::Clear);
  press(Qt::Key_Space);
  press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  // The row's new state reaches the window a turn of its loop after the file and the end of
  // the run: waited for with them.
  ASSERT_TRUE(test::wait_until(
      [&] {
        return idle() && files_in(home.path() / "sessions").size() == 1u &&
               has_tag(session_rows()[1], "downloaded_new");
      },
      20s))
      << dump();

  test::named<QLineEdit>(*gui, "championship_field")->setFocus();
  press(Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(test::wait_until(
      [&] { return idle() && files_in(home.path() / "sessions").size() == 3u; }, 20s))
      << dump();

  auto shown = [](const char* name) -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->objectName() == name) return w;
    return nullptr;
  };
  press(Qt::Key_F1);  // the help inside the program
  ASSERT_TRUE(test::wait_until([&] { return shown("help_dialog") != nullptr; }, 10s));
  QWidget* help = shown("help_dialog");
  EXPECT_TRUE(opened.empty());
  help->close();
  test::settle();
  gui->root()->activateWindow();  // the window manager's part once a dialog goes
  test::settle();
  press(Qt::Key_Comma, Qt::ControlModifier);
  ASSERT_TRUE(test::wait_until([&] { return shown("settings_dialog") != nullptr; }, 10s));
  QWidget* settings = shown("settings_dialog");
  settings->close();
}

TEST_F(WindowSim, DownloadAllFilesEverySessionAndTheRowsTurnDone) {
  add_dash("Ann", 2, 20000);
  add_dash("Bob", 2, 20000);
  open();
  scan(4);
  button("download_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        auto rows = session_rows();
        return idle() && std::all_of(rows.begin(), rows.end(), [](const QModelIndex& r) {
                 return has_tag(r, "downloaded_new");
               });
      },
      30s))
      << dump();
  std::set<std::string> saved_paths;
  for (const auto& r : session_rows()) {
    const std::string saved =
        model()
            .index(r.row(), SessionTableModel::model_column(COL_SAVED_TO), r.parent())
            .data()
            .toString()
            .toStdString();
    EXPECT_TRUE(fs::exists(saved)) << saved;
    EXPECT_EQ(fs::path(saved).extension(), ".xrk");
    saved_paths.insert(saved);
  }
  std::string listing;
  for (const auto& f : files_in(home.path() / "sessions")) listing += f.string() + "\n";
  for (const auto& p : saved_paths) listing += "saved: " + p + "\n";
  EXPECT_EQ(files_in(home.path() / "sessions").size(), 4u) << listing << dump();
  // Each dash's heading counts as new what its rows call new: both sessions of the run, also
  // once the table is drawn again.
  gui->rebuild_tree();
  auto summaries = [&] {
    std::string out;
    for (int r = 0; r < model().rowCount(); ++r)
      if (model().index(r, 0).data(SessionTableModel::IsDeviceRole).toBool())
        out += model()
                   .index(r, SessionTableModel::model_column(COL_TIME))
                   .data()
                   .toString()
                   .toStdString() +
               "\n";
    return out;
  };
  EXPECT_TRUE(test::wait_until(
      [&] {
        return summaries() == "2 sessions  \u2022  2 new  \u2022  39 KB\n"
                              "2 sessions  \u2022  2 new  \u2022  39 KB\n";
      },
      5s))
      << summaries();
}

TEST_F(WindowSim, ADashThatDropsMidTransferFailsWhileTheOtherCompletes) {
  sim::DashFaults drop;
  // Far below the 20000 bytes of a session, so the transfer breaks off before a session is
  // complete.
  drop.drop_after_bytes = 1000;
  sim::SimDash& bad = add_dash("Ann", 2, 20000, drop);
  add_dash("Bob", 2, 20000);
  open();
  scan(4);
  button("download_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        // Waits for an outcome on every row, good or bad, so that the checks below do not read a
        // row still in transfer.
        if (!idle()) return false;
        for (const auto& r : session_rows())
          if (!has_tag(r, "failed") && !has_tag(r, "downloaded_new")) return false;
        return true;
      },
      60s));
  for (const auto& r : session_rows()) {
    const bool on_bad = r.data(SessionTableModel::IpRole).toString().toStdString() == bad.address();
    // Compares two booleans, which checks both directions at once: rows of the bad dash must have
    // failed, and rows of the other must not have.
    EXPECT_EQ(has_tag(r, "failed"), on_bad) << status_cell(r);
    if (on_bad) {
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with the
      // cross".
      EXPECT_EQ(status_cell(r).rfind("\u2715", 0), 0u) << status_cell(r);
    }
  }
}

TEST_F(WindowSim, HideDownloadedAndTheViewsChangeTheVisibleRows) {
  add_dash("Ann", 2, 4000);
  add_dash("Bob", 3, 4000);
  open();
  scan(5);
  // One dash's sessions downloaded: hiding downloaded ones leaves the other dash's three.
  gui->stack().download_dash(dashes[0]->address());
  ASSERT_TRUE(test::wait_until(
      [&] {
        int done = 0;
        for (const auto& r : session_rows()) done += has_tag(r, "downloaded_new");
        return idle() && done == 2;
      },
      30s))
      << dump();
  button("hide_downloaded_btn")->click();
  EXPECT_EQ(session_rows().size(), 3u);
  EXPECT_EQ(model().rowCount(), 1);  // a dash with nothing left to show has no row
  EXPECT_EQ(gui->config_value("hide_downloaded"), true);
  button("hide_downloaded_btn")->click();
  EXPECT_EQ(session_rows().size(), 5u);

  // By time: one flat list of every session, no dash rows, the driver column shown.
  button("by_time_btn")->click();
  EXPECT_EQ(model().rowCount(), 5);
  for (const auto& r : session_rows()) EXPECT_FALSE(r.parent().isValid());
  EXPECT_EQ(test::named<SessionTableView>(*gui, "session_table_view")->column_order().front(),
            COL_DRIVER);
  button("by_driver_btn")->click();
  EXPECT_EQ(model().rowCount(), 2);
}

TEST_F(WindowSim, AColumnMovedFromTheHeadingMenuStaysMovedAfterARestart) {
  add_dash("Ann", 1, 4000);
  open();
  const ColumnOrder before =
      test::named<SessionTableView>(*gui, "session_table_view")->column_order();
  ASSERT_GE(before.size(), 2u);
  // "Move «time» right" from the second column's heading menu.
  std::unique_ptr<QMenu> menu(test::named<SessionTableView>(*gui, "session_table_view")
                                  ->build_heading_menu(SessionTableModel::model_column(before[1])));
  ASSERT_TRUE(menu);
  QAction* right = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith("Move \u00ab")) right = a;
  ASSERT_TRUE(right && right->isEnabled());
  right->trigger();
  const ColumnOrder moved =
      test::named<SessionTableView>(*gui, "session_table_view")->column_order();
  EXPECT_EQ(moved[2], before[1]);

  gui.reset();
  open();
  EXPECT_EQ(test::named<SessionTableView>(*gui, "session_table_view")->column_order(), moved);
}

// While a manual run works through its list, the rows waiting in it read "queued", also when
// the table is drawn again; rows outside the list still read "not saved".
TEST_F(WindowSim, RowsWaitingInARunningDownloadReadQueued) {
  sim::DashFaults slow;
  slow.bytes_per_second = 20000;  // each session would take about 20 s
  auto& ann = add_dash("Ann", 3, 400000, slow);
  add_dash("Bob", 2, 4000);
  open();
  scan(5);
  auto* view = test::named<SessionTableView>(*gui, "session_table_view");
  for (int r = 0; r < model().rowCount(); ++r) {
    const QModelIndex dash = model().index(r, 0);
    if (dash.data(SessionTableModel::RowKeyRole).toString().toStdString() == ann.address())
      view->selectionModel()->select(dash, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  button("download_sel_btn")->click();
  auto cells = [&] {
    std::map<std::string, int> out;  // "ip word" -> rows
    for (const auto& r : session_rows()) {
      const std::string cell = status_cell(r);
      const std::string ip = r.parent().data(SessionTableModel::RowKeyRole).toString().toStdString();
      const std::string word = cell.find('%') != std::string::npos ? "%" : cell.substr(cell.rfind("  ") + 2);
      ++out[ip + " " + word];
    }
    return out;
  };
  const std::map<std::string, int> expected = {
      {ann.address() + " %", 1}, {ann.address() + " queued", 2}, {dashes[1]->address() + " not saved", 2}};
  ASSERT_TRUE(test::wait_until([&] { return cells() == expected; }, 20s)) << dump();
  gui->rebuild_tree();
  EXPECT_TRUE(test::wait_until([&] { return cells() == expected; }, 5s)) << dump();
  gui->on_close();
}

TEST_F(WindowSim, ClosingDuringASlowDownloadEndsItAtOnceAndLeavesNoPartialFile) {
  sim::DashFaults slow;
  slow.bytes_per_second = 20000;  // the session would take about 20 s
  add_dash("Ann", 1, 400000, slow);
  open();
  scan(1);
  button("download_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        auto rows = session_rows();
        return !rows.empty() && status_cell(rows[0]).find('%') != std::string::npos;
      },
      20s));
  QPointer<MainWindow> root = gui->root();
  const auto started = std::chrono::steady_clock::now();
  gui->on_close();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 5s);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "A download is in progress. Cancel and exit?");
  EXPECT_TRUE(test::wait_until([&] { return root.isNull(); }));
  // Nothing under a final name, and no partial file left behind either.
  EXPECT_TRUE(files_in(home.path() / "sessions").empty());
  EXPECT_TRUE(gui->engine().history_snapshot()["downloaded"].empty());
}

TEST_F(WindowSim, AutoScanListsTheDashThenCountsDownToTheNextCycle) {
  add_dash("Ann", 2, 4000);
  extra_config = {{"subnet", "127.0.185.0/24"}};  // the sweep after a cycle stays on loopback
  open();
  button("auto_scan_btn")->click();
  EXPECT_EQ(button("auto_scan_btn")->text().toStdString(), "\u23f9  Stop Auto Scan");
  EXPECT_FALSE(button("auto_btn")->isEnabled());
  ASSERT_TRUE(test::wait_until([&] { return session_rows().size() == 2u; }, 20s)) << dump();
  for (const auto& r : session_rows()) EXPECT_TRUE(has_tag(r, "found"));  // listed, not taken
  // Auto Scan holds no running flag: the rows can be re-sorted while it lists.
  const QString order = button("sort_btn")->text();
  button("sort_btn")->click();
  EXPECT_NE(button("sort_btn")->text(), order);
  auto stats = [&] { return test::named<QLabel>(*gui, "stats_label")->text().toStdString(); };
  ASSERT_TRUE(test::wait_until(
      [&] { return stats().rfind("Auto Scan active  \u2022  Next scan in ", 0) == 0; }, 10s))
      << stats();
  const std::string first = stats();
  ASSERT_TRUE(test::wait_until([&] { return stats() != first; }, 3s)) << first;
  EXPECT_EQ(stats().rfind("Auto Scan active  \u2022  Next scan in ", 0), 0u) << stats();

  button("auto_scan_btn")->click();
  EXPECT_FALSE(gui->stack().auto_mode());
  EXPECT_EQ(button("auto_scan_btn")->text().toStdString(), "\u25ce  Auto Scan");
  EXPECT_TRUE(button("auto_btn")->isEnabled());
}

TEST_F(WindowSim, AutoModeCollectsTwoDashesAndTheirBadgesGoOngoingThenOnline) {
  add_dash("Ann", 2, 4000);
  sim::DashFaults slow;
  slow.bytes_per_second = 150000;  // about two seconds on the wire
  auto& bob = add_dash("Bob", 1, 300000, slow);
  extra_config = {{"subnet", "127.0.185.0/24"}};  // the sweep after a cycle stays on loopback
  open();
  button("auto_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] { return gui->stack().badge(bob.address()) == Badge::ongoing; }, 20s))
      << dump();
  ASSERT_TRUE(test::wait_until([&] { return files_in(home.path() / "sessions").size() == 3u; },
                               30s))
      << dump();
  for (auto* d : dashes) {
    EXPECT_TRUE(test::wait_until(
        [&] { return gui->stack().badge(d->address()) == Badge::online; }, 5s))
        << d->address();
  }
  EXPECT_NE(dump().find("[Cycle #1] Queued 3 new session(s) for download"), std::string::npos)
      << dump();
}

TEST_F(WindowSim, ClosingDuringAnAutoTransferReturnsPromptlyAndLeavesNoPartialFile) {
  sim::DashFaults slow;
  slow.bytes_per_second = 20000;
  add_dash("Ann", 1, 400000, slow);
  extra_config = {{"subnet", "127.0.185.0/24"}};
  open();
  button("auto_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        auto rows = session_rows();
        return !rows.empty() && status_cell(rows[0]).find('%') != std::string::npos;
      },
      20s))
      << dump();
  QPointer<MainWindow> root = gui->root();
  const auto started = std::chrono::steady_clock::now();
  gui->on_close();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Auto mode is active and a download may be in progress. Stop and exit?");
  EXPECT_TRUE(test::wait_until([&] { return root.isNull(); }));
  EXPECT_TRUE(files_in(home.path() / "sessions").empty());
}

// Logout or shutdown sends SIGTERM: the window stops as on a confirmed close, without asking,
// and the transfer under way ends at a chunk boundary with nothing filed half-written.
TEST_F(WindowSim, AStopSignalDuringAnAutoTransferClosesWithoutAskingAndLeavesNoPartialFile) {
  sim::DashFaults slow;
  slow.bytes_per_second = 20000;
  add_dash("Ann", 1, 400000, slow);
  extra_config = {{"subnet", "127.0.185.0/24"}};
  open();
  StopSignalNotifier on_stop(platform::catch_stop_signals(),
                             [this](int) { gui->stop_without_asking(); });
  button("auto_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] {
        auto rows = session_rows();
        return !rows.empty() && status_cell(rows[0]).find('%') != std::string::npos;
      },
      20s))
      << dump();
  QPointer<MainWindow> root = gui->root();
  test::send_session_end(root);
  EXPECT_TRUE(test::wait_until([&] { return root.isNull(); }, 5s)) << dump();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(gui->stack().auto_mode());
  EXPECT_FALSE(gui->is_running());
  EXPECT_TRUE(files_in(home.path() / "sessions").empty());
}

TEST_F(WindowSim, TheHeartbeatTurnsADashsBadgeOnlineAndOfflineWithoutAScan) {
  // The dash on a block of its own; the heartbeat listens on that block's first address.
  sim::DashConfig c;
  c.address = "127.0.184.20";
  c.settings = {{"device", "Kart 20"}, {"pilota", "Zoe"}};
  std::string error;
  sim::SimDash* dash = simulator.add_dash(c, &error);
  ASSERT_TRUE(dash) << error;
  dashes.push_back(dash);
  heartbeat = true;
  extra_config = {{"enable_udp_discovery", true},
                  {"presence_interval_s", 0.05},
                  {"presence_offline_after_misses", 2},
                  {"subnet", "127.0.184.0/24"}};
  GuiOptions options;
  options.engine_setup = [](MychronDownloader& engine) {
    engine.set_udp_socket_factory([] { return make_discovery_socket("127.0.184.1"); });
  };
  open(std::move(options));
  // Started a second after the window, then the first round's reply.
  ASSERT_TRUE(test::wait_until(
      [&] { return gui->stack().badge(dash->address()) == Badge::online; }, 10s));
  auto* count = test::named<QLabel>(*gui, "device_count_label");
  ASSERT_TRUE(test::wait_until([&] { return count->text() == "  1/1 online"; }, 3s))
      << count->text().toStdString();
  dash->stop();  // switched off
  ASSERT_TRUE(test::wait_until(
      [&] { return gui->stack().badge(dash->address()) == Badge::offline; }, 10s));
  gui.reset();  // stops the heartbeat before the simulator goes
}

// ---- The device menu's operations and the notices ----------------------------------------

class WindowDevices : public WindowSim {
 protected:
  // Opens the window with its messages collected as "kind | title | text", so a test can compare
  // the wording and no message box has to be clicked away.
  void open_recording() {
    GuiOptions options;
    options.message = [this](const std::string& kind, const std::string& title,
                             const std::string& text) {
      messages.push_back(kind + " | " + title + " | " + text);
    };
    // The first-run setup wizard may open over a window without a Setup list: its survey
    // finds no adapters, so it never reaches the host's network.
    options = test::without_network(std::move(options));
    open(std::move(options));
  }
  // Finds a dialog by object name, whether it is a top-level widget or a child of one, and gives
  // null if none is visible. Hidden ones are passed over, so a closed dialog that is not yet
  // deleted is not mistaken for the new one.
  template <class T>
  T* dialog(const char* name) const {
    for (auto* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<T*>(w); d && d->objectName() == name && d->isVisible()) return d;
      if (auto* d = w->findChild<T*>(name); d && d->isVisible()) return d;
    }
    return nullptr;
  }
  std::string sidebar_text() const {
    std::string out;
    auto* rows = gui->root()->findChild<QWidget*>("sidebar_rows");
    if (!rows) return out;
    for (auto* l : rows->findChildren<QLabel*>()) out += l->text().toStdString() + "\n";
    return out;
  }
  std::vector<std::string> messages;
};

TEST_F(WindowDevices, FormatConfirmationCountsTheDashsOwnSessionsBeforeItWipes) {
  auto& dash = add_dash("Ann", 3, 4000);
  open_recording();
  // Nothing listed in the table yet: the menu's figure would be 0.
  gui->on_format_memory_clicked(dash.address(), "Kart Ann", 0);
  auto* confirm = dialog<QDialog>("format_confirm_dialog");
  ASSERT_TRUE(confirm);
  auto* count = confirm->findChild<QLabel*>("format_count");
  auto* go = confirm->findChild<QPushButton*>("format_confirm_btn");
  EXPECT_EQ(count->text().toStdString(), "Counting sessions\u2026");
  EXPECT_FALSE(go->isEnabled());
  ASSERT_TRUE(test::wait_until([&] { return go->isEnabled(); }, 15s)) << dump();
  EXPECT_NE(count->text().toStdString().find("erase 3 session(s)"), std::string::npos);
  EXPECT_NE(count->text().toStdString().find("3 session(s) would be lost for good"),
            std::string::npos)
      << count->text().toStdString();
  go->click();
  ASSERT_TRUE(test::wait_until([&] { return !messages.empty(); }, 15s)) << dump();
  EXPECT_EQ(messages[0].rfind("info | Format complete | Memory wiped on Kart Ann", 0), 0u)
      << messages[0];
  EXPECT_TRUE(dash.sessions().empty());

  // A dash that cannot be listed: the count is unknown, and the user may still go ahead.
  dash.stop();
  gui->on_format_memory_clicked(dash.address(), "Kart Ann", 3);
  confirm = dialog<QDialog>("format_confirm_dialog");
  ASSERT_TRUE(confirm);
  go = confirm->findChild<QPushButton*>("format_confirm_btn");
  ASSERT_TRUE(test::wait_until([&] { return go->isEnabled(); }, 20s));
  EXPECT_NE(confirm->findChild<QLabel*>("format_count")->text().toStdString().find("unknown"),
            std::string::npos);
  confirm->findChild<QPushButton*>("format_cancel_btn")->click();
  gui.reset();
}

// The device menu's "new" are the sessions the history lacks, whatever the download policy;
// the format entry names no count (the confirmation counts the dash itself).
TEST_F(WindowDevices, TheDeviceMenuCountsNewByTheHistoryAndFormatNamesNoCount) {
  auto& dash = add_dash("Ann", 3, 4000);
  extra_config = {{"skip_downloaded", false}};
  open_recording();
  scan(3);
  const std::string ip = dash.address();
  const auto keys = gui->stack().model().keys_for(ip);
  ASSERT_EQ(keys.size(), 3u);
  gui->engine().mark_downloaded(ip, gui->stack().model().find(keys[0])->session,
                                home.path() / "first.xrk");
  QFrame* row = nullptr;
  for (auto* f : gui->root()->findChildren<QFrame*>("sidebar_row"))
    if (f->property("ip").toString().toStdString() == ip) row = f;
  ASSERT_TRUE(row);
  QTest::keyClick(row, Qt::Key_Menu);  // the menu key opens the dash's menu
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu);
  std::vector<std::string> texts;
  for (auto* a : menu->actions())
    if (!a->isSeparator()) texts.push_back(a->text().toStdString());
  menu->close();
  EXPECT_EQ(texts, (std::vector<std::string>{"Scan sessions", "Download all new from this dash (2)",
                                             "Manage device\u2026", "Change vehicle\u2026",
                                             "Format Memory\u2026"}));
}

TEST_F(WindowDevices, AFormatOrAnEditTheDashDidNotConfirmIsNeverShownAsDone) {
  sim::DashFaults faults;
  faults.format_keeps_sessions = true;
  faults.hang_up_on_edit = true;
  auto& dash = add_dash("Ann", 3, 4000, faults);
  open_recording();
  const std::string ip = dash.address();
  gui->on_format_memory_clicked(ip, "Kart Ann", 3);
  auto* confirm = dialog<QDialog>("format_confirm_dialog");
  ASSERT_TRUE(confirm);
  auto* go = confirm->findChild<QPushButton*>("format_confirm_btn");
  ASSERT_TRUE(test::wait_until([&] { return go->isEnabled(); }, 15s)) << dump();
  go->click();
  ASSERT_TRUE(test::wait_until([&] { return !messages.empty(); }, 15s)) << dump();
  EXPECT_EQ(messages[0], "error | Format failed | Could not format Kart Ann (" + ip +
                             "):\n\nthe dash still lists 3 session(s) after the format");
  messages.clear();

  gui->on_manage_device_clicked(ip, "Kart Ann");
  auto* d = dialog<QDialog>("manage_device_dialog");
  ASSERT_TRUE(d);
  auto* save = d->findChild<QPushButton*>("manage_save_btn");
  ASSERT_TRUE(test::wait_until([&] { return save->isEnabled(); }, 15s)) << dump();
  d->findChild<QLineEdit*>("field_pilota")->setText("Anna");
  QPointer<QDialog> closing = d;
  save->click();
  ASSERT_TRUE(test::wait_until([&] { return closing.isNull() || !closing->isVisible(); }, 20s));
  EXPECT_TRUE(test::wait_until(
      [&] {
        return test::named<QLabel>(*gui, "status_label")
                   ->text()
                   .toStdString()
                   .find("did not confirm the edit") != std::string::npos;
      },
      3s))
      << test::named<QLabel>(*gui, "status_label")->text().toStdString();
  EXPECT_TRUE(messages.empty()) << messages[0];  // no "Saved"
  gui.reset();
}

TEST_F(WindowDevices, ManageDeviceWritesTheDashAndAnAwayDashGetsItsEditQueued) {
  auto& dash = add_dash("Ann", 1, 4000);
  open_recording();
  const std::string ip = dash.address();
  gui->on_manage_device_clicked(ip, "Kart Ann");
  auto* d = dialog<QDialog>("manage_device_dialog");
  ASSERT_TRUE(d);
  auto* save = d->findChild<QPushButton*>("manage_save_btn");
  ASSERT_TRUE(test::wait_until([&] { return save->isEnabled(); }, 15s)) << dump();
  auto* driver = d->findChild<QLineEdit*>("field_pilota");
  EXPECT_EQ(driver->text().toStdString(), "Ann");  // read from the dash

  // A value the dash cannot store is refused in the dialog; nothing is sent.
  driver->setText("Zo\u00eb");
  save->click();
  // Named as the field is captioned, not by the dash's key ("pilota").
  EXPECT_EQ(d->findChild<QLabel*>("manage_status")->text().toStdString().rfind(
                "Driver name: \"Zo\u00eb\" cannot be stored on a dash", 0),
            0u)
      << d->findChild<QLabel*>("manage_status")->text().toStdString();
  EXPECT_TRUE(dash.record().metadata_written.empty());

  driver->setText("Anna");
  save->click();
  ASSERT_TRUE(test::wait_until([&] { return !messages.empty(); }, 15s)) << dump();
  EXPECT_EQ(messages[0], "info | Saved | Settings updated on Kart Ann (" + ip + ").");
  ASSERT_EQ(dash.record().metadata_written.size(), 1u);
  EXPECT_EQ(dash.record().metadata_written[0].at("pilota"), "Anna");

  // Away from the paddock: Change vehicle queues the vehicle; the sidebar marks it pending.
  dash.stop();
  gui->on_change_vehicle_clicked(ip, "Kart Ann");
  auto* v = dialog<QDialog>("change_vehicle_dialog");
  ASSERT_TRUE(v);
  auto* entry = v->findChild<QLineEdit*>("vehicle_entry");
  entry->setText("   ");
  v->findChild<QPushButton*>("vehicle_save_btn")->click();
  EXPECT_TRUE(v->isVisible());  // an empty vehicle is refused inside the dialog
  entry->setText("12T");
  QPointer<QDialog> closing = v;
  v->findChild<QPushButton*>("vehicle_save_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return closing.isNull() || !closing->isVisible(); }, 20s));
  EXPECT_TRUE(test::wait_until(
      [&] {
        return test::named<QLabel>(*gui, "status_label")->text().toStdString().find(
                   "offline \u2014 vehicle '12T' will be written on the next scan") !=
               std::string::npos;
      },
      3s))
      << test::named<QLabel>(*gui, "status_label")->text().toStdString();
  EXPECT_TRUE(test::wait_until(
      [&] { return sidebar_text().find("12T  (pending)") != std::string::npos; }, 3s))
      << sidebar_text();
  gui.reset();
}

TEST_F(WindowDevices, ARestartDashBadgeShowsUntilASingleDashListingSucceeds) {
  auto& dash = add_dash("Ann", 1, 4000);
  open_recording();
  gui->stack().auto_badge(dash.address(), Badge::wedged);
  gui->on_sidebar_changed();
  ASSERT_TRUE(test::wait_until(
      [&] { return sidebar_text().find("RESTART DASH") != std::string::npos; }, 3s))
      << sidebar_text();
  gui->on_scan_device_clicked(dash.address());
  ASSERT_TRUE(test::wait_until(
      [&] { return sidebar_text().find("RESTART DASH") == std::string::npos; }, 15s))
      << sidebar_text() << dump();
  EXPECT_EQ(gui->stack().badge(dash.address()), Badge::online);
}

TEST_F(WindowDevices, ANewDashGetsOneNoticeAndAddTakesItIntoTheSetupList) {
  add_dash("Ann", 1, 4000);
  extra_config = {{"setup_devices", json::array()}};
  open_recording();
  EXPECT_TRUE(button("setup_now_btn")->isVisibleTo(gui->root()));
  MychronDevice found;
  found.ip = "127.0.0.99";
  found.driver_name = "Max";
  // The notices shown over the window, oldest first.
  auto notices = [&] {
    std::vector<DeviceNotice*> shown;
    for (auto* n : gui->root()->findChildren<DeviceNotice*>("device_notice"))
      if (!n->isHidden()) shown.push_back(n);
    return shown;
  };
  gui->on_new_device_notice(found);
  gui->on_new_device_notice(found);  // a later sweep finds it again: no second notice
  ASSERT_EQ(notices().size(), 1u);
  QPointer<DeviceNotice> first = notices()[0];
  MychronDevice other;
  other.ip = "127.0.0.98";
  gui->on_new_device_notice(other);
  ASSERT_EQ(notices().size(), 2u);
  EXPECT_GT(notices()[1]->y(), notices()[0]->y());  // stacked, oldest on top

  DiscoveryRecord reply;
  reply.ip = "127.0.0.99";
  reply.serial = "4107123";
  reply.mac = "00:11:22:33:44:55";
  gui->engine().registry().set_udp_identity("127.0.0.99", reply);
  first->add_button()->click();
  auto setup = gui->config_value("setup_devices");
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(setup[0]["ip"], "127.0.0.99");
  // What the dash's reply said of itself goes with it, for the identity rules.
  EXPECT_EQ(setup[0]["mac"], "00:11:22:33:44:55");
  EXPECT_EQ(setup[0]["serial"], "4107123");
  EXPECT_FALSE(button("setup_now_btn")->isVisibleTo(gui->root()));
  EXPECT_FALSE(test::named<QWidget>(*gui, "setup_banner")
                   ->isVisibleTo(gui->root()));  // no banner beside a list
  EXPECT_TRUE(button("setup_chip"));
  EXPECT_TRUE(test::wait_until(
      [&] { return dump().find("Added Max (127.0.0.99) to setup.") != std::string::npos; }, 2s))
      << dump();
  ASSERT_TRUE(test::wait_until([&] { return notices().size() == 1u; }, 2s));
  notices()[0]->close_button()->click();
  EXPECT_TRUE(test::wait_until([&] { return notices().empty(); }, 2s));
}

}  // namespace
}  // namespace zek
