// A manual run as the user follows it: what the header says when it ends (what this run did,
// and which dash failed), Retry failed for exactly the failures, Stop and Esc, and a dialog
// open over the window while a transfer runs.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/ui/window/window_sim_fixture.h"
#include "ui/theme.h"

namespace zek {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WindowRun : public test::WindowSim {
 protected:
  QLabel* status_label() const { return test::named<QLabel>(*gui, "status_label"); }
  std::string status() const { return status_label()->text().toStdString(); }
  QColor status_colour() const { return status_label()->palette().color(QPalette::WindowText); }
  bool shown(const char* name) const {
    auto* b = button(name);
    return b && b->isVisibleTo(gui->root());
  }
  // Whether `name` alone stands in Download Selected's place (the bar follows the run's
  // events, which reach the window a moment after the run's own flags change).
  bool in_place(const char* name) const {
    return test::wait_until(
        [&] {
          for (const char* b : {"download_sel_btn", "stop_btn", "retry_failed_btn"})
            if (shown(b) != (std::string(b) == name)) return false;
          return true;
        },
        15s);
  }
  // The row keys of the rows whose state cell ends in `word` ("not saved", "new", "failed").
  std::set<std::string> rows_reading(const std::string& word) const {
    std::set<std::string> out;
    for (const auto& r : session_rows()) {
      const std::string cell = status_cell(r);
      if (cell.size() >= word.size() && cell.compare(cell.size() - word.size(), word.size(), word) == 0)
        out.insert(r.data(SessionTableModel::RowKeyRole).toString().toStdString());
    }
    return out;
  }
  std::set<std::string> keys_of(const sim::SimDash& dash) const {
    auto keys = gui->stack().model().keys_for(dash.address());
    return {keys.begin(), keys.end()};
  }
  // The sessions the dash was asked for, in order.
  static std::vector<std::string> requested(const sim::SimDash& dash) {
    std::vector<std::string> out;
    for (const auto& r : dash.record().download_requests) out.push_back(r);
    return out;
  }
  bool transferring() const {
    for (const auto& r : session_rows())
      if (status_cell(r).find('%') != std::string::npos) return true;
    return false;
  }
  void show_window() {
    gui->root()->resize(1024, 700);
    gui->root()->show();
    QApplication::setActiveWindow(gui->root());
    ASSERT_TRUE(QTest::qWaitForWindowActive(gui->root()));
  }
};

// A dash switched off mid-run: the header counts what this run did, in the command line's
// words, in the failure colour, and names the dash; Retry failed (in Download Selected's place
// and in that dash's menu) asks for exactly the failed sessions, and the next run's line counts
// only what it did.
TEST_F(WindowRun, AFailedRunSaysWhatItDidAndRetryFailedTakesExactlyTheFailures) {
  sim::DashFaults drop;
  drop.drop_after_bytes = 1000;
  auto& ann = add_dash("Ann", 2, 20000, drop);
  auto& bob = add_dash("Bob", 3, 20000);
  open(test::quiet_window());
  scan(5);
  ASSERT_FALSE(gui->stack().download_keys({*keys_of(bob).begin()}, false));  // one filed before
  ASSERT_TRUE(test::wait_until(
      [&] { return idle() && status() == "1 saved, 0 already downloaded, 0 failed"; }, 20s))
      << status() << "\n" << dump();
  EXPECT_EQ(status_colour(), qcolor("success"));

  button("download_btn")->click();
  const std::string failed_line =
      "2 saved, 1 already downloaded, 2 failed on " + gui->stack().friendly_name(ann.address());
  ASSERT_TRUE(test::wait_until([&] { return idle() && status() == failed_line; }, 60s))
      << status() << "\n" << dump();
  EXPECT_EQ(status_colour(), qcolor("error"));
  EXPECT_EQ(rows_reading("failed"), keys_of(ann));
  // It stays until the next run, also when the window is drawn again (a theme switch).
  gui->on_theme_toggle();
  test::settle();
  EXPECT_EQ(status(), failed_line);
  EXPECT_EQ(status_colour(), qcolor("error"));
  EXPECT_EQ(rows_reading("failed"), keys_of(ann)) << dump();
  ASSERT_TRUE(in_place("retry_failed_btn"));
  EXPECT_EQ(button("retry_failed_btn")->text().toStdString(), "\u21bb  Retry failed (2)");

  // The failed dash's menu offers the same; the other dash's does not.
  auto menu_texts = [&](const sim::SimDash& dash) {
    std::vector<std::string> texts;
    for (auto* row : gui->root()->findChildren<QFrame*>("sidebar_row"))
      if (row->property("ip").toString().toStdString() == dash.address())
        QTest::keyClick(row, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return texts;
    for (auto* a : menu->actions())
      if (!a->isSeparator()) texts.push_back(a->text().toStdString());
    menu->close();
    test::settle();
    return texts;
  };
  const auto ann_menu = menu_texts(ann);
  EXPECT_NE(std::find(ann_menu.begin(), ann_menu.end(), "Retry failed (2)"), ann_menu.end())
      << ann_menu.size();
  const auto bob_menu = menu_texts(bob);
  EXPECT_FALSE(bob_menu.empty());
  for (const auto& t : bob_menu) EXPECT_EQ(t.rfind("Retry failed", 0), std::string::npos) << t;

  // The dash is back: Retry failed transfers its two sessions and nothing else.
  ann.set_faults({});
  ann.clear_record();
  bob.clear_record();
  button("retry_failed_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] { return idle() && status() == "2 saved, 0 already downloaded, 0 failed"; }, 30s))
      << status() << "\n" << dump();
  EXPECT_EQ(rows_reading("new").size(), 5u);
  auto asked_for = requested(ann);
  std::sort(asked_for.begin(), asked_for.end());
  EXPECT_EQ(asked_for.size(), 2u);
  EXPECT_EQ(std::set<std::string>(asked_for.begin(), asked_for.end()).size(), 2u);
  EXPECT_TRUE(requested(bob).empty());
  EXPECT_EQ(status_colour(), qcolor("success"));
  EXPECT_TRUE(in_place("download_sel_btn"));
  EXPECT_EQ(files_in(home.path() / "sessions").size(), 5u);

  button("download_btn")->click();
  ASSERT_TRUE(test::wait_until(
      [&] { return idle() && status() == "0 saved, 5 already downloaded, 0 failed"; }, 20s))
      << status();
}

// Stop, then Esc: the transfer under way ends with nothing filed or left half-written, the
// rows the run finished stay done, the others read as before it, the header says "Cancelled"
// and the bar is back to idle. Esc in a dialog belongs to the dialog.
TEST_F(WindowRun, StopAndEscEndTheRunAndTheRowsReadAsBeforeIt) {
  add_dash("Bob", 1, 4000);
  sim::DashFaults slow;
  slow.bytes_per_second = 20000;  // each session would take about 20 s
  auto& ann = add_dash("Ann", 3, 400000, slow);
  open(test::quiet_window());
  show_window();
  scan(4);
  const auto slow_rows = keys_of(ann);
  const auto fast_rows = keys_of(*dashes[0]);
  EXPECT_TRUE(in_place("download_sel_btn"));

  struct Way {
    const char* name;
    std::function<void()> stop;
  };
  const Way ways[] = {
      {"Stop button", [&] { button("stop_btn")->click(); }},
      {"Esc",
       [&] {
         // A dialog over the window takes Esc itself; the run goes on.
         QDialog dialog(gui->root());
         dialog.setObjectName("some_dialog");
         dialog.show();
         QApplication::setActiveWindow(&dialog);
         ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
         QTest::keyClick(&dialog, Qt::Key_Escape);
         EXPECT_FALSE(dialog.isVisible());
         EXPECT_TRUE(gui->is_running());  // the run goes on
         QApplication::setActiveWindow(gui->root());
         ASSERT_TRUE(QTest::qWaitForWindowActive(gui->root()));
         QWidget* focused = QApplication::focusWidget();
         QTest::keyClick(focused ? focused : gui->root(), Qt::Key_Escape);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    button("download_btn")->click();
    ASSERT_TRUE(test::wait_until([&] { return transferring(); }, 20s)) << dump();
    ASSERT_TRUE(in_place("stop_btn"));
    way.stop();
    ASSERT_TRUE(test::wait_until([&] { return idle() && status() == "Cancelled"; }, 10s))
        << status() << "\n" << dump();
    // Nothing of the slow dash's sessions on disk: no final name, no partial file.
    for (const auto& f : files_in(home.path() / "sessions"))
      EXPECT_EQ(f.filename().string().find("Ann"), std::string::npos) << f;
    EXPECT_TRUE(test::wait_until(
        [&] { return rows_reading("not saved") == slow_rows && rows_reading("new") == fast_rows; },
        5s))
        << dump();
    EXPECT_TRUE(in_place("download_sel_btn"));
    EXPECT_EQ(button("scan_btn")->text().toStdString(), "\U0001F50D  Scan Network");
  }
  EXPECT_EQ(files_in(home.path() / "sessions").size(), 1u);
}

// Stop during a scan: the table goes back to the sessions listed before it, and nothing of
// the scan that was cut short is reported as found.
TEST_F(WindowRun, StopDuringAScanKeepsTheSessionsListedBeforeIt) {
  auto& ann = add_dash("Ann", 3, 4000);
  open(test::quiet_window());
  scan(3);
  const auto before = rows_reading("not saved");
  sim::DashFaults slow;
  slow.latency_per_frame = 400ms;  // the listing takes a while
  ann.set_faults(slow);
  button("scan_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return session_rows().empty(); }, 10s)) << dump();
  ASSERT_TRUE(in_place("stop_btn"));
  button("stop_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return idle() && status() == "Cancelled"; }, 20s))
      << status() << "\n" << dump();
  EXPECT_TRUE(test::wait_until([&] { return rows_reading("not saved") == before; }, 5s)) << dump();
  EXPECT_TRUE(in_place("download_sel_btn"));
}

// Esc while auto mode runs asks first: No leaves it running, Yes stops it.
TEST_F(WindowRun, EscAsksBeforeStoppingAutoMode) {
  add_dash("Ann", 1, 4000);
  extra_config = {{"subnet", "127.0.185.0/24"}};  // the sweep after a cycle stays on loopback
  open(test::quiet_window());
  show_window();
  button("auto_btn")->click();
  ASSERT_TRUE(gui->stack().auto_mode());
  EXPECT_TRUE(in_place("download_sel_btn"));  // auto mode has its own stop
  confirm_answer = false;
  QTest::keyClick(gui->root(), Qt::Key_Escape);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Auto Mode is running. Stop it?");
  EXPECT_TRUE(gui->stack().auto_mode());
  confirm_answer = true;
  QTest::keyClick(gui->root(), Qt::Key_Escape);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(gui->stack().auto_mode());
  EXPECT_EQ(button("auto_btn")->text().toStdString(), "\u25b6  Auto Mode");
}

// A box open over the window never holds up a transfer nor what the window shows of it: with
// the close confirmation open (the window manager's close request), or a notice the window's
// own posted work opened, a 16 MB session is filed and its row and the header's end line say
// so while the box is still open.
TEST_F(WindowRun, ATransferAndItsRowsGoOnWhileABoxIsOpenOverTheWindow) {
  add_dash("Ann", 2, 16u << 20);
  open(test::quiet_window());
  show_window();
  scan(2);
  const std::string ip = dashes[0]->address();
  const auto keys = gui->stack().model().keys_for(ip);
  // Watches from inside the box's own event loop; closes it once the row reads "new" and the
  // end line is up, or when the time is up.
  auto seen_while_open = [&](const std::string& key, const std::function<void()>& open_box) {
    bool seen = false;
    QTimer watch;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      const bool done = rows_reading("new").count(key) &&
                        status().find(" saved, ") != std::string::npos;
      if (done) seen = true;
      if (done || std::chrono::steady_clock::now() > deadline) box->done(QMessageBox::No);
    });
    watch.start(20);
    open_box();
    EXPECT_TRUE(test::wait_until([&] { return idle() && !QApplication::activeModalWidget(); }, 90s));
    return seen;
  };

  EXPECT_TRUE(seen_while_open(keys[0], [&] {
    ASSERT_FALSE(gui->stack().download_keys({keys[0]}, false));
    gui->post_to_window(0, [&] { gui->show_notice("Saved", "Settings updated on Kart Ann.", false); });
    gui->post_to_window(0, [] {});  // more of the window's own work queued behind it
  })) << dump();

  answer_with = [&](const std::string& question) {
    QMessageBox box(QMessageBox::Question, "Confirm", QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, gui->root());
    return box.exec() == QMessageBox::Yes;
  };

  EXPECT_TRUE(seen_while_open(keys[1], [&] {
    ASSERT_FALSE(gui->stack().download_keys({keys[1]}, false));
    ASSERT_TRUE(test::wait_until([&] { return gui->is_running(); }, 5s));
    gui->root()->close();  // asks first while the download runs
  })) << dump();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "A download is in progress. Cancel and exit?");
  EXPECT_TRUE(gui->root()->isVisible());  // answered No
}

// At 1024 x 700 with the devices panel open, the bottom bar takes at most two rows whichever
// button stands in Download Selected's place (idle, during a run, after one with failures),
// and every button is as wide as its label.
TEST_F(WindowRun, TheBottomBarFitsTwoRowsAt1024x700WithEveryRunButton) {
  sim::DashFaults drop;
  drop.drop_after_bytes = 1000;
  add_dash("Ann", 2, 20000, drop);
  sim::DashFaults slow;
  slow.bytes_per_second = 20000;
  add_dash("Bob", 2, 400000, slow);
  open(test::quiet_window());
  show_window();
  scan(4);
  auto* bar = test::named<QWidget>(*gui, "bottom_bar");
  ASSERT_TRUE(bar);
  auto check_fit = [&](const char* place) {
    SCOPED_TRACE(place);
    EXPECT_TRUE(in_place(place));
    test::settle();
    std::set<int> rows;
    for (auto* b : bar->findChildren<QPushButton*>()) {
      if (!b->isVisible()) continue;
      rows.insert(b->y());
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
      EXPECT_LE(b->geometry().right(), bar->width()) << b->objectName().toStdString();
      EXPECT_LE(b->geometry().bottom(), bar->height()) << b->objectName().toStdString();
    }
    EXPECT_LE(rows.size(), 2u);
  };
  check_fit("download_sel_btn");
  button("download_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return transferring() && shown("stop_btn"); }, 20s))
      << dump();
  check_fit("stop_btn");
  ASSERT_TRUE(test::wait_until(
      [&] {
        int failed = 0;
        for (const auto& r : session_rows()) failed += has_tag(r, "failed");
        return failed == 2;
      },
      30s))
      << dump();
  button("stop_btn")->click();
  ASSERT_TRUE(test::wait_until([&] { return idle() && shown("retry_failed_btn"); }, 10s))
      << dump();
  check_fit("retry_failed_btn");
}

}  // namespace
}  // namespace zek
