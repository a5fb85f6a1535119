// The session table as a Qt model and view: rows from the session model, merged row
// updates, the column order per view, scroll place across a rebuild, opening files.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "collect/table_view.h"
#include "engine/store/names.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"
#include "ui/theme.h"

namespace zek {

// The view's handlers behind its signals and menus.
struct SessionTableViewAccess {
  static void double_click(SessionTableView& v, const QModelIndex& i) {
    v.on_tree_double_click(i);
  }
  static void reveal(SessionTableView& v, const std::filesystem::path& p) {
    v.reveal_in_explorer(p);
  }
  static void open(SessionTableView& v, const std::filesystem::path& p) {
    v.open_file_with_default_app(p);
  }
};

namespace {

using Access = SessionTableViewAccess;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* A = "10.0.0.5";
constexpr const char* B = "10.0.0.6";

// A session model and the history facts a rebuild reads.
struct Sessions {
  // Keyed by row_key(ip, filename), the same string the model later uses to find a row.
  SessionMap map;
  // The second half of the key is the .xrz session name on the dash, not the name of the saved
  // .xrk file.
  std::map<std::pair<std::string, std::string>, std::string> history;  // -> saved path
  TableInputs in;

  Sessions() {
    in.was_downloaded = [this](const std::string& ip, const SessionInfo& s) {
      return history.count({ip, s.filename}) != 0;
    };
    in.history_path = [this](const std::string& ip, const SessionInfo& s) {
      auto it = history.find({ip, s.filename});
      return it == history.end() ? std::string() : it->second;
    };
  }
  // `count` sessions on a dash, the newest first in the grouped view.
  void add(const std::string& ip, const std::string& driver, int count) {
    for (int i = 0; i < count; ++i) {
      MychronDevice d(ip);
      d.driver_name = driver;
      SessionInfo s;
      s.filename = "s_" + std::to_string(i) + ".xrz";
      s.date = "01/03/2025";
      char hour[16];
      std::snprintf(hour, sizeof hour, "%02d:%02d:00", i / 60, i % 60);
      s.hour = hour;
      s.best_time = "61234";
      s.size = 1048576;
      s.num_laps = 5;
      map.insert_or_assign(row_key(ip, s.filename), make_entry(d, s));
    }
  }
  std::vector<TableRow> rows() const { return build_table_rows(map, in); }
};

// Has to follow the file name pattern of Sessions::add, or the lookups below find no row.
std::string key(const char* ip, int i) { return row_key(ip, "s_" + std::to_string(i) + ".xrz"); }

// Names the row and leaves the other fields unset; a test fills in just what should change, and
// the row keeps its other values.
RowUpdate update(const char* ip, int i) {
  RowUpdate u;
  u.ip = ip;
  u.filename = "s_" + std::to_string(i) + ".xrz";
  return u;
}

// The key finds the row in column 0 and the sibling step moves to the wanted column. An unknown
// key gives an invalid index and so an empty string.
std::string cell(const SessionTableModel& m, const std::string& row_key, TableColumn c) {
  return m.index_of_key(row_key)
      .siblingAtColumn(SessionTableModel::model_column(c))
      .data()
      .toString()
      .toStdString();
}

QStringList tags(const SessionTableModel& m, const std::string& row_key) {
  return m.index_of_key(row_key).data(SessionTableModel::TagsRole).toStringList();
}

TEST(SessionTableModel, ShowsTheRebuiltRowsWithTheirLook) {
  apply_theme(Theme::dark);
  Sessions s;
  s.add(A, "Luca", 3);
  s.add(B, "", 1);
  s.history[{A, "s_0.xrz"}] = "/out/s_0.xrk";
  s.history[{A, "s_1.xrz"}] = "/out/s_1.xrk";
  s.in.fresh_downloads.insert({A, "s_1.xrz"});
  SessionTableModel model;
  model.set_rows(s.rows());

  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 9);
  const QModelIndex dash = model.index(0, 0);
  EXPECT_EQ(dash.data().toString(), QString::fromUtf8("\U0001F3CE  Luca  (10.0.0.5)"));
  EXPECT_EQ(dash.data(Qt::AccessibleTextRole).toString(), "Luca (10.0.0.5)");
  EXPECT_TRUE(dash.data(SessionTableModel::IsDeviceRole).toBool());
  EXPECT_TRUE(dash.data(SessionTableModel::OpenRole).toBool());
  EXPECT_EQ(dash.data(Qt::BackgroundRole).value<QColor>(), QColor("#1f1f1f"));
  EXPECT_EQ(model.rowCount(dash), 3);
  EXPECT_EQ(model.index(0, 0, model.index(1, 0)).data(SessionTableModel::RowKeyRole).toString(),
            QString::fromStdString(key(B, 0)));
  EXPECT_EQ(model.shown_sessions_under(A), 3u);

  // Newest first: s_2 found, s_1 new (alternate row), s_0 downloaded with its saved path.
  const QModelIndex found = model.index(0, 0, dash);
  EXPECT_EQ(found.data(SessionTableModel::RowKeyRole).toString().toStdString(), key(A, 2));
  EXPECT_EQ(found.data(Qt::ForegroundRole).value<QColor>(), QColor("#00bcd4"));
  EXPECT_FALSE(found.data(Qt::BackgroundRole).isValid());
  const QModelIndex fresh = model.index(1, 0, dash);
  EXPECT_EQ(fresh.data(Qt::ForegroundRole).value<QColor>(), QColor("#22c55e"));
  EXPECT_EQ(fresh.data(Qt::BackgroundRole).value<QColor>(), QColor("#101010"));
  EXPECT_EQ(cell(model, key(A, 0), COL_SAVED_TO), "/out/s_0.xrk");
  EXPECT_EQ(cell(model, key(A, 1), COL_STATUS),
            "\u2713  \u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0  new");
  EXPECT_EQ(
      model.index_of_key(key(A, 1)).siblingAtColumn(1).data(Qt::AccessibleTextRole).toString(),
      QString::fromUtf8("\u2713 new"));

  // Headings and alignment in the underlying column order.
  const std::vector<std::pair<QString, Qt::Alignment>> columns = {
      {"Device / Session", Qt::AlignLeft},
      {"Status", Qt::AlignLeft},
      {"Recorded", Qt::AlignHCenter},
      {"Track", Qt::AlignLeft},
      {"Size", Qt::AlignRight},
      {"Laps", Qt::AlignHCenter},
      {"Best Lap", Qt::AlignHCenter},
      {"Saved To", Qt::AlignLeft},
      {"Driver / Device", Qt::AlignLeft}};
  for (int c = 0; c < 9; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), columns[c].first);
    EXPECT_EQ(found.siblingAtColumn(c).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              columns[c].second | Qt::AlignVCenter);
  }

  // The time view has no dash rows.
  s.in.view_mode = "by_time";
  model.set_rows(s.rows());
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_FALSE(model.index_of_device(A).isValid());
  EXPECT_EQ(model.parent(model.index_of_key(key(A, 0))), QModelIndex());
}

TEST(SessionTableModel, UpdatesOfOneTurnSendOneNoticePerRunOfRows) {
  Sessions s;
  s.add(A, "Luca", 5);
  s.add(B, "Marco", 2);
  SessionTableModel model;
  model.set_rows(s.rows());
  QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);

  // Rows 0 and 1 of A tick many times, row 3 of A once, row 0 of B once.
  for (int tick = 1; tick <= 20; ++tick) {
    // With five sessions s_i stands in row 4 - i. Both rows change in every tick, which should
    // still end as one range, rows 0 to 1.
    for (int i : {4, 3}) {  // s_4 is row 0, s_3 row 1 (newest first)
      auto u = update(A, i);
      u.percent = tick * 5;
      model.apply_update(u);
    }
  }
  // Row 2 is left untouched on purpose: the gap keeps row 3 from being joined to the run above it.
  auto one = update(A, 1);  // row 3
  one.percent = 40;
  model.apply_update(one);
  // Row 0 of B has the same row number as a changed row of A but another parent, so it needs a
  // notice of its own.
  auto other = update(B, 1);
  other.status = RowState::converting;
  model.apply_update(other);
  EXPECT_EQ(spy.count(), 0);  // values change at once, the notices wait for the turn's end
  // The cell already shows the last tick, 20 * 5 = 100, although no notice has gone out yet.
  EXPECT_TRUE(cell(model, key(A, 4), COL_STATUS).ends_with("\u25B0  100%"));

  test::settle();
  // 42 updates (20 ticks on 2 rows, then 2 single ones) shrink to 3 notices.
  ASSERT_EQ(spy.count(), 3);
  // A set, because the order of the notices does not matter. The dash address is part of each
  // entry, since row numbers repeat under different parents.
  std::set<std::tuple<std::string, int, int>> ranges;
  for (const auto& args : spy) {
    const auto from = args[0].value<QModelIndex>();
    const auto to = args[1].value<QModelIndex>();
    // The two corners of a dataChanged range must share a parent, so a run can't reach from one
    // dash into the next.
    EXPECT_EQ(from.parent(), to.parent());
    EXPECT_EQ(from.column(), 0);
    // Column 8 is the last one: a notice covers the whole row, not just the changed cell.
    EXPECT_EQ(to.column(), 8);
    ranges.insert({from.parent().data(SessionTableModel::IpRole).toString().toStdString(),
                   from.row(), to.row()});
  }
  EXPECT_EQ(ranges, (std::set<std::tuple<std::string, int, int>>{{A, 0, 1}, {A, 3, 3}, {B, 0, 0}}));

  // While ticks keep coming, the next round waits for the flush interval.
  spy.clear();
  // One flush has just happened, so this update is held back for longer than a settled event loop;
  // the wait below sees it arrive by itself.
  model.apply_update(one);
  test::settle();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(test::wait_until([&] { return spy.count() == 1; }));

  // The unmerged baseline notifies every update at once.
  spy.clear();
  // Two updates of the same row now give two notices, counted without running the event loop.
  model.set_merge_updates(false);
  model.apply_update(one);
  model.apply_update(one);
  EXPECT_EQ(spy.count(), 2);
}

TEST(SessionTableModel, RowUpdatesFollowTheStateRules) {
  Sessions s;
  s.add(A, "Luca", 2);  // s_1 is row 0, s_0 row 1 (alternate)
  std::vector<std::pair<std::string, std::string>> fresh;
  // The callback is the one way the model reports a finished download, so the list shows both who
  // was reported and how often.
  SessionTableModel model(
      {[&](const std::string& ip, const std::string& name) { fresh.emplace_back(ip, name); }});
  model.set_rows(s.rows());

  auto u = update(A, 0);
  // A status without a percentage draws an empty bar with a starting text. The alternate-row tag
  // stays beside the new status tag.
  u.status = RowState::downloading;
  model.apply_update(u);
  EXPECT_EQ(tags(model, key(A, 0)), (QStringList{"downloading", "alt_row"}));
  EXPECT_EQ(cell(model, key(A, 0), COL_STATUS),
            "\u2B07  \u25B1\u25B1\u25B1\u25B1\u25B1\u25B1\u25B1\u25B1\u25B1\u25B1  starting\u2026");

  // A tick changes the cell only.
  u = update(A, 0);
  // 99.9 is shown as 99%, cut off and not rounded up, so the row doesn't claim to be complete too
  // early.
  u.percent = 99.9;
  model.apply_update(u);
  EXPECT_EQ(tags(model, key(A, 0)), (QStringList{"downloading", "alt_row"}));
  EXPECT_EQ(cell(model, key(A, 0), COL_STATUS),
            "\u2B07  \u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0\u25B0   99%");

  u = update(A, 0);
  // The reason is joined to the status text in the same cell, and the row takes the error colour
  // of the current theme.
  u.status = RowState::failed;
  u.fail_reason = "dash stopped answering";
  model.apply_update(u);
  EXPECT_EQ(cell(model, key(A, 0), COL_STATUS), "\u2715  failed \u2014 dash stopped answering");
  EXPECT_EQ(tags(model, key(A, 0)), (QStringList{"failed", "alt_row"}));
  EXPECT_EQ(model.index_of_key(key(A, 0)).data(Qt::ForegroundRole).value<QColor>(),
            qcolor("error"));

  // Done: shown as new, reported once as a fresh download; a lap timer's laps and best
  // lap arrive with it.
  u = update(A, 1);
  u.status = RowState::downloaded;
  u.saved_to = "/out/s_1.xrk";
  u.laps = 12;
  u.best = "1:01.234";
  model.apply_update(u);
  // No alt_row here: s_1 is row 0, and the alternate look belongs to s_0 below it.
  EXPECT_EQ(tags(model, key(A, 1)), QStringList{"downloaded_new"});
  EXPECT_TRUE(cell(model, key(A, 1), COL_STATUS).ends_with("\u25B0  new"));
  EXPECT_EQ(cell(model, key(A, 1), COL_SAVED_TO), "/out/s_1.xrk");
  EXPECT_EQ(cell(model, key(A, 1), COL_LAPS), "12");
  EXPECT_EQ(cell(model, key(A, 1), COL_BEST), "1:01.234");
  EXPECT_EQ(fresh, (std::vector<std::pair<std::string, std::string>>{{A, "s_1.xrz"}}));

  // Unknown keys and dash addresses change nothing.
  QSignalSpy spy(&model, &QAbstractItemModel::dataChanged);
  // Notices from the updates above may still be waiting. They are let out and cleared first, or
  // they would be counted against the two updates that follow.
  test::settle();
  spy.clear();
  // B was never added to this model, so its key matches no row, and the finished state must not
  // reach the fresh-download callback either.
  auto unknown = update(B, 0);
  unknown.status = RowState::downloaded;
  model.apply_update(unknown);
  // With the file name left empty the update holds just a dash address; the dash row exists, but
  // its status cell has to stay blank.
  RowUpdate dash_key;
  dash_key.ip = A;
  dash_key.status = RowState::failed;
  model.apply_update(dash_key);
  test::settle();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(fresh.size(), 1u);
  EXPECT_EQ(model.index_of_device(A).siblingAtColumn(1).data().toString(), "");
}

// A view with its model, shown on the offscreen platform, recording what it asks of the
// window.
struct Table {
  // Declared before the view and so destroyed after it; the view never outlives the model it
  // shows.
  SessionTableModel model;
  SessionTableView view;
  Json config = Json::object();
  std::vector<std::string> logs;
  std::vector<std::pair<std::string, std::string>> statuses;
  std::vector<std::string> shell;  // "reveal PATH", "open PATH"
  std::vector<std::tuple<std::string, std::string, std::size_t>> device_menus;
  // Read when the hook runs, so a test can set it after the table is built.
  bool open_fails = false;
  int sort_toggles = 0;

  // The hooks capture this object, so a Table can't be copied or moved once built.
  explicit Table(const std::string& view_name = "by_driver") {
    SessionTableView::Hooks h;
    h.sort_toggle = [this] { ++sort_toggles; };
    // Stored under a key of its own for each view, in memory only; a test hands this object to a
    // second Table to play a new start.
    h.save_column_order = [this](const std::string& v, const ColumnOrder& order) {
      config[column_order_key(v)] = column_order_to_json(order);
    };
    h.log = [this](const std::string& t) { logs.push_back(t); };
    h.status = [this](const std::string& t, const std::string& c) { statuses.emplace_back(t, c); };
    h.device_menu = [this](const QPoint&, const std::string& ip, const std::string& friendly,
                           std::size_t shown) { device_menus.emplace_back(ip, friendly, shown); };
    h.friendly_name = [](const std::string& ip) { return "Kart " + ip; };
    h.reveal_path = [this](const fs::path& p, std::string*) {
      shell.push_back("reveal " + path_to_utf8(p));
      return true;
    };
    h.open_path = [this](const fs::path& p, std::string* error) {
      shell.push_back("open " + path_to_utf8(p));
      // Only a regular file is refused. Opening a folder still succeeds, which keeps the fallback
      // to the folder apart from a missing default app.
      if (open_fails && fs::is_regular_file(p)) {
        if (error) *error = "no handler";
        return false;
      }
      return true;
    };
    h.file_manager_name = [] { return std::string("Finder"); };
    view.set_hooks(h);
    view.set_table_model(&model);
    // The configuration is still empty at this point, so a new table starts in the default order.
    // A stored order takes effect when set_view is called again.
    view.set_view(view_name, column_order_for(config, view_name));
    view.resize(1000, 400);
    view.show();
    // Section sizes, scroll range and row positions are only meaningful once the view has been
    // laid out.
    test::settle();
  }
  void load(const Sessions& s) {
    // The event loop runs after the reset so that the view's deferred work is done before a test
    // looks at it.
    model.set_rows(s.rows());
    test::settle();
  }
  // Logical sections in the order shown, hidden ones left out.
  std::vector<int> shown_columns() const {
    std::vector<int> out;
    const QHeaderView* head = view.header();
    // Walks the visual positions and maps each back to its logical column; hidden sections still
    // hold a visual position, so they are filtered out.
    for (int v = 0; v < head->count(); ++v) {
      const int logical = head->logicalIndex(v);
      if (!head->isSectionHidden(logical)) out.push_back(logical);
    }
    return out;
  }
  // Matches the full text including arrows and quotes; null when no action has it.
  QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }
};

int col(TableColumn c) { return SessionTableModel::model_column(c); }

TEST(SessionTableView, ColumnOrderFromTheHeadingMenuIsSavedAndSurvivesANewView) {
  test::TempHome home;
  Table t;
  EXPECT_EQ(t.view.accessibleName(), "Sessions");
  EXPECT_EQ(t.shown_columns(),
            (std::vector<int>{0, col(COL_STATUS), col(COL_TIME), col(COL_LAPS), col(COL_BEST),
                              col(COL_TRACK), col(COL_SIZE), col(COL_SAVED_TO)}));
  EXPECT_EQ(t.view.build_heading_menu(0), nullptr);                // the tree column has no menu
  EXPECT_EQ(t.view.build_heading_menu(col(COL_DRIVER)), nullptr);  // hidden in this view

  std::unique_ptr<QMenu> menu(t.view.build_heading_menu(col(COL_SAVED_TO)));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[2]->isSeparator());
  QAction* left = t.action(menu.get(), QString::fromUtf8("\u2190 Move \u00abSaved To\u00bb left"));
  QAction* right =
      t.action(menu.get(), QString::fromUtf8("Move \u00abSaved To\u00bb right \u2192"));
  ASSERT_TRUE(left && right);
  EXPECT_FALSE(right->isEnabled());
  left->trigger();
  EXPECT_EQ(t.config["column_order_by_driver"],
            Json::array({"status", "time", "laps", "best", "track", "saved_to", "size"}));
  const auto moved = t.shown_columns();
  EXPECT_EQ(moved[6], col(COL_SAVED_TO));
  Sessions s;
  s.add(A, "Luca", 2);
  t.load(s);  // a rebuild keeps the columns as they are
  EXPECT_EQ(t.shown_columns(), moved);

  // Another start: the stored order is shown again, the other view keeps its default.
  {
    Table again;
    again.config = t.config;
    again.view.set_view("by_driver", column_order_for(again.config, "by_driver"));
    EXPECT_EQ(again.shown_columns(), moved);
    again.view.set_view("by_time", column_order_for(again.config, "by_time"));
    EXPECT_EQ(again.shown_columns(),
              (std::vector<int>{0, col(COL_DRIVER), col(COL_BEST), col(COL_STATUS), col(COL_TIME),
                                col(COL_LAPS), col(COL_TRACK), col(COL_SIZE), col(COL_SAVED_TO)}));
  }

  std::unique_ptr<QMenu> reset(t.view.build_heading_menu(col(COL_STATUS)));
  t.action(reset.get(), "Reset to default")->trigger();
  EXPECT_EQ(t.config["column_order_by_driver"],
            column_order_to_json(default_column_order("by_driver")));
  EXPECT_EQ(t.logs.back(), "Column order reset to default.");
  EXPECT_EQ(t.shown_columns()[7], col(COL_SAVED_TO));

  // The heading of the tree column toggles the sort order.
  const QHeaderView* head = t.view.header();
  QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                    QPoint(head->sectionViewportPosition(0) + 20, head->height() / 2));
  EXPECT_EQ(t.sort_toggles, 1);
}

TEST(SessionTableView, ColumnsFillAWideTableAndScrollInANarrowOne) {
  Table t;
  const QHeaderView* head = t.view.header();
  t.view.resize(1600, 400);
  test::settle();
  int used = 0;
  for (int logical : t.shown_columns()) used += head->sectionSize(logical);
  EXPECT_EQ(used, t.view.viewport()->width());
  const int status = head->sectionSize(col(COL_STATUS));  // the status column does not stretch
  // Too narrow for every column: the status keeps its width, the file names and the other
  // columns give way down to their floors (their texts end in "…"), then the table scrolls.
  t.view.resize(300, 400);
  test::settle();
  EXPECT_EQ(head->sectionSize(col(COL_STATUS)), status);
  EXPECT_GE(head->sectionSize(0), SessionTableView::TREE_MIN_WIDTH);
  for (int logical : t.shown_columns()) {
    if (logical == 0) continue;
    EXPECT_GE(head->sectionSize(logical), SessionTableView::COLUMN_MIN_WIDTH) << logical;
  }
  EXPECT_GT(t.view.horizontalScrollBar()->maximum(), 0);
}

TEST(SessionTableView, ScrollPlaceSurvivesARebuild) {
  Sessions s;
  s.add(A, "Luca", 60);
  s.add(B, "Marco", 60);
  Table t;
  t.load(s);
  // Two dash rows and 2 * 60 sessions, so a freshly loaded table has both dashes expanded.
  ASSERT_EQ(visible_tree_rows(t.view).size(), 122u);
  // At the top before, at the top after.
  t.load(s);
  EXPECT_EQ(t.view.verticalScrollBar()->value(), 0);

  // A session row at the top stays at the top when rows appear above it.
  t.view.scrollTo(t.model.index_of_key(key(A, 20)), QAbstractItemView::PositionAtTop);
  auto anchor = capture_tree_scroll(t.view);
  ASSERT_TRUE(anchor);
  // The anchor names the top row by its key and not by its row number, which is what lets it
  // survive rows being added above.
  EXPECT_EQ(anchor->kind, ScrollAnchor::FILE);
  EXPECT_EQ(anchor->id, key(A, 20));
  s.add(A, "Luca", 70);  // ten newer sessions above it
  t.load(s);
  // The point lies just inside the top left corner of the viewport, so indexAt gives the topmost
  // row.
  EXPECT_EQ(t.view.indexAt(QPoint(5, 2)), t.model.index_of_key(key(A, 20)));

  // When the anchored row is gone, the old fraction comes back.
  const double fraction = capture_tree_scroll(t.view)->fraction;
  s.map = merge_device_sessions(s.map, A, {}).model;
  // Growing B keeps the list about as long as before, 131 rows against 132, so the same fraction
  // means nearly the same place. The tolerance covers the small difference.
  s.add(B, "Marco", 130);
  t.load(s);
  EXPECT_FALSE(t.model.index_of_key(key(A, 20)).isValid());
  ASSERT_TRUE(capture_tree_scroll(t.view));
  EXPECT_NEAR(capture_tree_scroll(t.view)->fraction, fraction, 0.02);

  // A dash row can be the anchor too.
  s.add(A, "Luca", 30);  // A comes back after B, so B's row is well down the list
  t.load(s);
  t.view.scrollTo(t.model.index_of_device(A), QAbstractItemView::PositionAtTop);
  anchor = capture_tree_scroll(t.view);
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->kind, ScrollAnchor::DEVICE);
  EXPECT_EQ(anchor->id, A);
  // Ten newer sessions of B push A's dash row down by ten; it must still be found by its address.
  s.add(B, "Marco", 140);
  t.load(s);
  EXPECT_EQ(t.view.indexAt(QPoint(5, 2)), t.model.index_of_device(A));
  // Without an anchor the table goes to the top.
  restore_tree_scroll(t.view, std::nullopt);
  EXPECT_EQ(t.view.verticalScrollBar()->value(), 0);
}

TEST(SessionTableView, DoubleClickAndMenusOpenOnlyFinishedFiles) {
  test::TempDir dir;
  const fs::path saved = dir.path() / "s_0.xrk";
  std::ofstream(saved) << "x";
  Sessions s;
  s.add(A, "Luca", 3);  // rows: s_2, s_1, s_0
  s.history[{A, "s_0.xrz"}] = path_to_utf8(saved);
  Table t;
  t.load(s);

  auto downloading = update(A, 2);
  downloading.status = RowState::downloading;
  t.model.apply_update(downloading);
  Access::double_click(t.view, t.model.index_of_key(key(A, 2)));
  const std::string not_ready = SessionTableView::NOT_READY_TEXT;
  EXPECT_EQ(t.statuses, (std::vector<std::pair<std::string, std::string>>{{not_ready, "warning"}}));
  EXPECT_EQ(t.logs, std::vector<std::string>{not_ready});
  EXPECT_EQ(t.view.build_session_menu(t.model.index_of_key(key(A, 2))), nullptr);

  Access::double_click(t.view, t.model.index_of_key(key(A, 1)));
  EXPECT_EQ(t.logs.back(), "File not downloaded yet \u2014 nothing to open.");
  EXPECT_EQ(t.view.build_session_menu(t.model.index_of_key(key(A, 1))), nullptr);
  EXPECT_TRUE(t.shell.empty());

  // Enter on a finished row is a double-click: it reveals the file.
  t.view.setCurrentIndex(t.model.index_of_key(key(A, 0)));
  QTest::keyClick(&t.view, Qt::Key_Return);
  EXPECT_EQ(t.shell, std::vector<std::string>{"reveal " + path_to_utf8(saved)});
  EXPECT_EQ(t.logs.back(), "Opened in Finder: s_0.xrk");

  std::unique_ptr<QMenu> menu(t.view.build_session_menu(t.model.index_of_key(key(A, 0))));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[1]->text(), "Reveal in Finder");
  menu->actions()[0]->trigger();  // "Open file"
  EXPECT_EQ(t.shell.back(), "open " + path_to_utf8(saved));
  EXPECT_EQ(t.logs.back(), "Opening s_0.xrk with default app\u2026");

  // A secondary click on a dash row's cell asks for the device menu with the shown count;
  // the keyboard's menu key and Shift+F10 reach the same menus; the tree column does not.
  const QModelIndex dash = t.model.index_of_device(A);
  const QPoint dash_cell = t.view.visualRect(dash.siblingAtColumn(col(COL_TIME))).center();
  QContextMenuEvent on_cell(QContextMenuEvent::Mouse, dash_cell,
                            t.view.viewport()->mapToGlobal(dash_cell));
  QApplication::sendEvent(t.view.viewport(), &on_cell);
  // (A dash row spans the table: a point inside the tree column's own section.)
  const QPoint dash_tree(t.view.header()->sectionViewportPosition(0) + 30,
                         t.view.visualRect(dash).center().y());
  QContextMenuEvent on_tree(QContextMenuEvent::Mouse, dash_tree,
                            t.view.viewport()->mapToGlobal(dash_tree));
  QApplication::sendEvent(t.view.viewport(), &on_tree);
  t.view.setCurrentIndex(dash);
  QTest::keyClick(&t.view, Qt::Key_F10, Qt::ShiftModifier);
  using Menu = std::tuple<std::string, std::string, std::size_t>;
  EXPECT_EQ(t.device_menus, (std::vector<Menu>{{A, "Kart 10.0.0.5", 3}, {A, "Kart 10.0.0.5", 3}}));

  t.statuses.clear();
  t.view.setCurrentIndex(t.model.index_of_key(key(A, 2)));
  QContextMenuEvent keyboard(QContextMenuEvent::Keyboard, QPoint(), QPoint());
  QApplication::sendEvent(t.view.viewport(), &keyboard);
  EXPECT_EQ(t.statuses, (std::vector<std::pair<std::string, std::string>>{{not_ready, "warning"}}));
  EXPECT_EQ(t.logs.back(), "Opening s_0.xrk with default app\u2026");  // shown, not logged
}

TEST(SessionTableView, OpenAndRevealFallBackToTheFolder) {
  test::TempDir dir;
  const fs::path file = dir.path() / "s_0.xrk";
  std::ofstream(file) << "x";
  const fs::path missing = dir.path() / "gone.xrk";
  const fs::path nowhere = dir.path() / "no" / "where.xrk";
  const fs::path uni = dir.path() / "s_1.uni";
  const fs::path upper = dir.path() / "s_2.XRZ";
  const fs::path planted = dir.path() / "Ann_NoTime_240101_1200.bat";
  for (const auto& p : {uni, upper, planted}) std::ofstream(p) << "x";
  const std::string folder = path_to_utf8(dir.path());
  struct Case {
    bool open;  // open with the default app, else reveal
    fs::path path;
    bool open_fails;
    std::vector<std::string> shell;
    std::vector<std::string> logs;
  };
  const std::vector<Case> cases = {
      {false, file, false, {"reveal " + path_to_utf8(file)}, {"Opened in Finder: s_0.xrk"}},
      {false, missing, false, {"open " + folder}, {"File not found, opened folder: " + folder}},
      {false, nowhere, false, {}, {"Path not found: " + path_to_utf8(nowhere)}},
      {true,
       missing,
       false,
       {"open " + folder},
       {"File not found at " + path_to_utf8(missing) + " \u2014 opening folder instead."}},
      {true,
       nowhere,
       false,
       {},
       {"File not found at " + path_to_utf8(nowhere) + " \u2014 opening folder instead."}},
      {true,
       file,
       true,
       {"open " + path_to_utf8(file), "reveal " + path_to_utf8(file)},
       {"No app associated with .xrk \u2014 falling back to Finder. (no handler)",
        "Opened in Finder: s_0.xrk"}},
      // A lap timer's session and any letter case of the suffixes open.
      {true, uni, false, {"open " + path_to_utf8(uni)}, {"Opening s_1.uni with default app\u2026"}},
      {true, upper, false, {"open " + path_to_utf8(upper)}, {"Opening s_2.XRZ with default app\u2026"}},
      // Anything else is never handed to the default application (it may run it).
      {true,
       planted,
       false,
       {"reveal " + path_to_utf8(planted)},
       {"Not a session file, not opened: Ann_NoTime_240101_1200.bat",
        "Opened in Finder: Ann_NoTime_240101_1200.bat"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    Table t;
    t.open_fails = cases[i].open_fails;
    if (cases[i].open) {
      Access::open(t.view, cases[i].path);
    } else {
      Access::reveal(t.view, cases[i].path);
    }
    EXPECT_EQ(t.shell, cases[i].shell);
    EXPECT_EQ(t.logs, cases[i].logs);
  }
}

}  // namespace
}  // namespace zek
