// The session table as a race engineer uses it on a laptop: what opens where, the columns
// that must be readable without scrolling, every name from a dash or a user ending in "…"
// with the whole text as its tooltip; sorting by a heading, moving columns by dragging
// their heading, and the filter.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include "tests/support/auto_stack_access.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"
#include "ui/theme.h"

namespace zek {
namespace {

using json = nlohmann::ordered_json;

const std::string LONG_VEHICLE =
    "Tony Kart Racer 401R OK-Junior chassis with the Vortex engine, spare number 117 (B)";
const std::string LONG_FILE = "Lonato_South_Garda_Winter_Cup_Final_heat_2_session_0007.uni";
const std::string LONG_PRESET =
    "Saturday morning free practice with the new gearing and the wet set-up, second run";

// A label's tooltip as the user reads it (labels hand it over as rich text).
std::string plain(const QString& tip) {
  QTextDocument d;
  d.setHtml(tip);
  return d.toPlainText().toStdString();
}

class WindowFit : public ::testing::Test {
 protected:
  void open(json extra = json::object()) {
    json config = {{"setup_devices",
                    json::array({{{"ip", "10.0.0.4"}, {"driver_name", "Luca"},
                                  {"device_type", "mychron"}, {"vehicle", LONG_VEHICLE}},
                                 {{"ip", "10.0.0.5"}, {"driver_name", "Sara"},
                                  {"device_type", "mychron"}}})},
                   {"hide_empty_sessions", false},
                   {"championship", "Pro Tour 2026 Winter Series, Lonato del Garda"},
                   {"round", "3"},
                   {"session_presets", json::array({"FP1", LONG_PRESET})},
                   {"session_name", LONG_PRESET}};
    for (auto& [k, v] : extra.items()) config[k] = v;
    std::filesystem::create_directories(home.state_dir());
    std::ofstream(home.state_dir() / "config.json") << config.dump(2);
    MychronDownloaderOptions engine;
    engine.output_dir = home.path() / "downloads";
    gui = std::make_unique<MychronGUI>(engine, test::quiet_window());
    for (const char* ip : {"10.0.0.4", "10.0.0.5"}) {
      MychronDevice d(ip);
      d.driver_name = ip == std::string("10.0.0.4") ? "Luca" : "Sara";
      for (int i = 0; i < 4; ++i) {
        SessionInfo s;
        s.filename = i == 3 && d.driver_name == "Luca" ? LONG_FILE
                                                      : "a_000" + std::to_string(i + 1) + ".xrz";
        s.date = "28/06/2024";
        s.hour = "1" + std::to_string(i) + ":00:00";
        s.size = 1048576LL * (i + 1);
        s.num_laps = 12 + i;
        s.best_time = std::to_string(61234 + i);
        s.track = "South Garda Karting, Lonato";
        AutoStackTestAccess::collector(gui->stack()).model().add(d, s);
      }
    }
    gui->rebuild_tree();
  }
  void show_at(int w, int h) {
    gui->root()->resize(w, h);
    gui->root()->show();
    test::settle();
    gui->root()->grab();  // paints every label: an elided one takes its tooltip then
    test::settle();
  }
  SessionTableView* table() const {
    return test::named<SessionTableView>(*gui, "session_table_view");
  }
  // The session rows of the table, wherever they sit.
  std::vector<QModelIndex> session_rows() const {
    std::vector<QModelIndex> out;
    auto* m = table()->table_model();
    for (int r = 0; r < m->rowCount(); ++r) {
      QModelIndex top = m->index(r, 0);
      if (!top.data(SessionTableModel::IsDeviceRole).toBool()) out.push_back(top);
      for (int c = 0; c < m->rowCount(top); ++c) out.push_back(m->index(c, 0, top));
    }
    return out;
  }

  test::TempHome home;
  std::unique_ptr<MychronGUI> gui;
};

struct FitCase {
  const char* font;
  const char* view;
};

class TableFit : public WindowFit, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TableFit, TheColumnsReadFirstAreWholeAt1024x700WithTheSidebarOpen) {
  open({{"font_size", GetParam().font}, {"view_mode", GetParam().view}});
  show_at(1024, 700);
  SessionTableView* view = table();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->horizontalScrollBar()->value(), 0);


  const int right = view->viewport()->width();
  QHeaderView* head = view->header();
  for (TableColumn c : {COL_STATUS, COL_TIME, COL_LAPS, COL_BEST}) {
    const int logical = SessionTableModel::model_column(c);
    ASSERT_FALSE(head->isSectionHidden(logical)) << column_id(c);
    EXPECT_GE(head->sectionViewportPosition(logical), 0) << column_id(c);
    EXPECT_LE(head->sectionViewportPosition(logical) + head->sectionSize(logical), right)
        << column_id(c) << " in a table " << right << " wide";
  }
  // Whole: no row's cell in those columns is shortened; the tree column shows a short file
  // name whole at the Medium font (at Large it may end in "…" too) and a long one ends in
  // "…" with the whole name on hover.
  const bool large = GetParam().font == std::string("large");
  for (const QModelIndex& row : session_rows()) {
    for (TableColumn c : {COL_STATUS, COL_TIME, COL_LAPS, COL_BEST}) {
      const QModelIndex cell = row.siblingAtColumn(SessionTableModel::model_column(c));
      EXPECT_EQ(view->tooltip_at(view->visualRect(cell).center()), "")
          << column_id(c) << ": " << cell.data().toString().toStdString();
    }
    const QString name = row.data().toString();

    const QString tip = view->tooltip_at(view->visualRect(row).center());
    if (name.contains("Lonato") || (large && !tip.isEmpty())) EXPECT_EQ(tip, name);
    else EXPECT_EQ(tip, "") << name.toStdString();
  }
  gui->set_appearance(Theme::dark, "medium");
}

INSTANTIATE_TEST_SUITE_P(Window, TableFit,
                         ::testing::Values(FitCase{"medium", "by_driver"},
                                           FitCase{"large", "by_driver"},
                                           FitCase{"medium", "by_time"},
                                           FitCase{"large", "by_time"}));

TEST_F(WindowFit, ADashRowsSummaryIsWholeAndWidensNoColumn) {
  open();
  show_at(1024, 700);
  SessionTableView* view = table();
  const QModelIndex dash = view->table_model()->index_of_device("10.0.0.4");
  ASSERT_TRUE(dash.isValid());
  EXPECT_TRUE(view->isFirstColumnSpanned(dash.row(), QModelIndex()));
  // The summary stands under Recorded, the column as wide as a date and an hour need.
  const int time = SessionTableModel::model_column(COL_TIME);
  EXPECT_EQ(view->tooltip_at(view->visualRect(dash).center()), "");
  EXPECT_LT(view->header()->sectionSize(time),
            QFontMetrics(view->font()).horizontalAdvance("4 sessions  \u2022  4 new  \u2022  10.0 MB") +
                12);
  EXPECT_EQ(view->dash_summary_x(dash, view->visualRect(dash)),
            view->header()->sectionViewportPosition(time) + 6);
}

TEST_F(WindowFit, NamesFromADashOrAUserEndInAnEllipsisWithTheWholeTextAsTooltip) {
  open();
  show_at(1024, 700);
  // The sidebar card: the vehicle line gives way, the badge stays inside the card.
  QFrame* card = nullptr;
  for (auto* f : gui->root()->findChildren<QFrame*>("sidebar_row"))
    if (f->property("ip").toString() == "10.0.0.4") card = f;
  ASSERT_NE(card, nullptr);
  auto* sidebar = test::named<QFrame>(*gui, "devices_sidebar");
  EXPECT_LE(card->mapTo(sidebar, QPoint(card->width(), 0)).x(), sidebar->width());
  auto* vehicle = card->findChild<QLabel*>("row_subtitle");
  ASSERT_NE(vehicle, nullptr);
  EXPECT_EQ(vehicle->text().toStdString(), LONG_VEHICLE);
  EXPECT_LT(vehicle->width(), card->width());
  EXPECT_EQ(plain(vehicle->toolTip()), LONG_VEHICLE);
  auto* badge = card->findChild<QLabel*>("row_badge");
  ASSERT_NE(badge, nullptr);
  EXPECT_LE(badge->geometry().right(), card->contentsRect().right());
  EXPECT_GT(badge->width(), 0);

  // The session drop-down keeps its width; its text and its list's entries end in "…".
  auto* combo = test::named<QComboBox>(*gui, "session_combo");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->width(), 140);
  EXPECT_EQ(plain(combo->toolTip()), LONG_PRESET);
  EXPECT_EQ(combo->itemData(2, Qt::ToolTipRole).toString(), QString::fromStdString(LONG_PRESET));
  combo->showPopup();
  test::settle();
  EXPECT_LE(combo->view()->window()->width(), gui->root()->width());
  EXPECT_EQ(combo->view()->textElideMode(), Qt::ElideRight);
  combo->hidePopup();

  // The "saving to" line and the status texts.
  auto* preview = test::named<QLabel>(*gui, "session_preview");
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->text().contains("Pro Tour 2026 Winter Series"));
  EXPECT_LE(preview->width(), table()->width() + 30);
  EXPECT_EQ(preview->toolTip().isEmpty(),
            preview->fontMetrics().horizontalAdvance(preview->text()) <= preview->width());
  gui->log_message(std::string(200, 'x') + " the end");
  test::wait_until([&] {
    return test::named<QLabel>(*gui, "stats_label")->text().endsWith("the end");
  });
  auto* stats = test::named<QLabel>(*gui, "stats_label");
  stats->grab();
  EXPECT_NE(plain(stats->toolTip()).find("x the end"), std::string::npos);
  EXPECT_LT(stats->width(), gui->root()->width());
}

// The sessions under a dash (or of the flat list) as their file names, in table order, and
// one column's values.
std::vector<std::string> column_under(const SessionTableModel& m, const QModelIndex& parent,
                                      TableColumn c) {
  std::vector<std::string> out;
  for (int r = 0; r < m.rowCount(parent); ++r)
    out.push_back(m.index(r, SessionTableModel::model_column(c), parent)
                      .data()
                      .toString()
                      .toStdString());
  return out;
}

void click_heading(SessionTableView* view, TableColumn c) {
  QHeaderView* head = view->header();
  const int logical = SessionTableModel::model_column(c);
  QTest::mouseClick(head->viewport(), Qt::LeftButton, {},
                    QPoint(head->sectionViewportPosition(logical) + 8, head->height() / 2));
}

TEST_F(WindowFit, AHeadingClickSortsWithinEachDashASecondReversesAndTheChoiceIsKept) {
  open();
  show_at(1400, 900);
  auto* m = table()->table_model();
  const QModelIndex sara = m->index_of_device("10.0.0.5");
  ASSERT_TRUE(sara.isValid());
  // Recorded newest first to begin with.
  EXPECT_EQ(column_under(*m, sara, COL_BEST),
            (std::vector<std::string>{"1:01.237", "1:01.236", "1:01.235", "1:01.234"}));

  click_heading(table(), COL_BEST);  // the fastest lap first
  EXPECT_EQ(column_under(*m, m->index_of_device("10.0.0.5"), COL_BEST),
            (std::vector<std::string>{"1:01.234", "1:01.235", "1:01.236", "1:01.237"}));
  EXPECT_EQ(column_under(*m, m->index_of_device("10.0.0.4"), COL_BEST).front(), "1:01.234");
  EXPECT_EQ(gui->config_value("sort_column"), "best");
  EXPECT_EQ(table()->header()->sortIndicatorSection(), SessionTableModel::model_column(COL_BEST));
  EXPECT_EQ(table()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

  click_heading(table(), COL_BEST);  // reversed
  EXPECT_EQ(column_under(*m, m->index_of_device("10.0.0.5"), COL_BEST).front(), "1:01.237");
  EXPECT_EQ(table()->header()->sortIndicatorOrder(), Qt::DescendingOrder);

  click_heading(table(), COL_SIZE);  // the largest first
  EXPECT_EQ(column_under(*m, m->index_of_device("10.0.0.5"), COL_SIZE),
            (std::vector<std::string>{"4.0 MB", "3.0 MB", "2.0 MB", "1.0 MB"}));
  click_heading(table(), COL_TRACK);  // not a sort: nothing moves, the arrow stays on Size
  EXPECT_EQ(column_under(*m, m->index_of_device("10.0.0.5"), COL_SIZE).front(), "4.0 MB");
  EXPECT_EQ(table()->header()->sortIndicatorSection(), SessionTableModel::model_column(COL_SIZE));

  click_heading(table(), COL_LAPS);
  EXPECT_EQ(gui->config_value("sort_column"), "laps");
  // A new start sorts by the stored column again.
  gui.reset();
  MychronDownloaderOptions engine;
  engine.output_dir = home.path() / "downloads";
  gui = std::make_unique<MychronGUI>(engine, test::quiet_window());
  MychronDevice d("10.0.0.5");
  for (int laps : {7, 30, 12}) {
    SessionInfo s;
    s.filename = "l_" + std::to_string(laps) + ".xrz";
    s.num_laps = laps;
    s.best_time = "60000";
    AutoStackTestAccess::collector(gui->stack()).model().add(d, s);
  }
  gui->rebuild_tree();
  auto* again = table()->table_model();
  EXPECT_EQ(column_under(*again, again->index_of_device("10.0.0.5"), COL_LAPS),
            (std::vector<std::string>{"30", "12", "7"}));
  // The sort toggle drives the time order again.
  test::named<QPushButton>(*gui, "sort_btn")->click();
  EXPECT_EQ(gui->config_value("sort_column"), "time");
  EXPECT_EQ(table()->header()->sortIndicatorSection(), SessionTableModel::model_column(COL_TIME));
}

TEST_F(WindowFit, DraggingAHeadingMovesTheColumnAndItsMenuNamesTheHeading) {
  open();
  show_at(1400, 900);
  QHeaderView* head = table()->header();
  const int best = SessionTableModel::model_column(COL_BEST);
  // What a drag of the Best Lap heading to the front of the data columns does.
  head->moveSection(head->visualIndex(best), 1);
  test::settle();
  EXPECT_EQ(gui->config_value("column_order_by_driver"),
            json::array({"best", "status", "time", "laps", "track", "size", "saved_to"}));
  // Nothing goes before the file names.
  head->moveSection(head->visualIndex(SessionTableModel::model_column(COL_STATUS)), 0);
  test::settle();
  EXPECT_EQ(head->logicalIndex(0), SessionTableModel::TREE_COLUMN);
  EXPECT_EQ(head->logicalIndex(1), best);
  std::unique_ptr<QMenu> menu(table()->build_heading_menu(best));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->actions()[1]->text(), QString::fromUtf8("Move \u00abBest Lap\u00bb right \u2192"));
}

TEST_F(WindowFit, TheFilterNarrowsTheRowsToADriverATrackOrAFileName) {
  open();
  show_at(1400, 900);
  auto* filter = test::named<QLineEdit>(*gui, "filter_field");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->accessibleName(), "Filter sessions");
  EXPECT_TRUE(filter->focusPolicy() & Qt::TabFocus);
  // Ctrl+F reaches it from the table.
  table()->setFocus();
  QTest::keyClick(table(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(filter->hasFocus());

  auto* m = table()->table_model();
  QTest::keyClicks(filter, "SARA");  // a driver, any letter case
  EXPECT_EQ(m->session_row_count(), 4u);
  EXPECT_FALSE(m->index_of_device("10.0.0.4").isValid());
  filter->clear();
  QTest::keyClicks(filter, "a_0002");  // a file name, on both dashes
  EXPECT_EQ(m->session_row_count(), 2u);
  filter->clear();
  QTest::keyClicks(filter, "garda");  // the track
  EXPECT_EQ(m->session_row_count(), 8u);
  filter->clear();
  QTest::keyClicks(filter, "nowhere");
  EXPECT_EQ(m->session_row_count(), 0u);
  // A theme switch keeps the filter (and what it shows).
  gui->on_theme_toggle();
  test::settle();
  EXPECT_EQ(test::named<QLineEdit>(*gui, "filter_field")->text(), "nowhere");
  EXPECT_EQ(table()->table_model()->session_row_count(), 0u);
  test::named<QLineEdit>(*gui, "filter_field")->clear();
  EXPECT_EQ(table()->table_model()->session_row_count(), 8u);
  apply_theme(Theme::dark);
}

TEST(WindowGeometry, OpensOnSixtyPercentOfTheFreeAreaNeverPastIt) {
  struct Case {
    QSize available, opening, minimum;
  };
  for (const Case& c : {Case{{2560, 1400}, {1536, 840}, {900, 520}},
                        Case{{1920, 1040}, {1152, 800}, {900, 520}},
                        Case{{1600, 1000}, {1000, 800}, {900, 520}},
                        Case{{1024, 672}, {1000, 672}, {900, 520}},
                        Case{{1024, 570}, {1000, 570}, {900, 520}},
                        Case{{800, 480}, {800, 480}, {800, 480}}}) {
    EXPECT_EQ(MychronGUI::opening_size(c.available), c.opening) << c.available.width();
    EXPECT_EQ(MychronGUI::minimum_size(c.available), c.minimum) << c.available.width();
  }
  // The window itself: on the screen's free area, and its frame can be made as small as a
  // 1024 x 600 screen with a task bar leaves (every part still inside it).
  test::TempHome home;
  MychronDownloaderOptions engine;
  engine.output_dir = home.path() / "downloads";
  MychronGUI gui(engine, test::quiet_window());
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(gui.root()->size(), MychronGUI::opening_size(free.size()));
  EXPECT_TRUE(free.contains(gui.root()->geometry()));
  gui.root()->show();
  gui.root()->resize(1024, 560);
  test::settle();
  EXPECT_EQ(gui.root()->size(), QSize(1024, 560));
  for (const char* part : {"header", "bottom_bar", "status_bar"}) {
    auto* w = gui.root()->findChild<QWidget*>(part);
    ASSERT_NE(w, nullptr) << part;
    EXPECT_LE(w->mapTo(gui.root(), QPoint(0, w->height())).y(), 560) << part;
  }
}

}  // namespace
}  // namespace zek
