// The Day sheet view over the built-in demo's paddock: Download All as a user presses it, then
// the sheet of the day with every demo driver's simulated best lap, the chart's line per driver,
// the lap timer's laps and the export.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#ifdef ZEK_HAVE_CHARTS
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#else
#include <QListWidget>
#endif

#include "collect/day_sheet.h"
#include "engine/mychron_downloader.h"
#include "sim/demo_paddock.h"
#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/demo_day.h"
#include "tests/ui/window/qt_env.h"
#include "ui/day_sheet_view.h"
#include "ui/mychron_gui.h"

namespace zek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The demo drivers' best laps as the simulator made them: the dashes' sessions, and the lap
// timer's laps of 61.5, 60.0123 and 59.8765 s (tenths of a millisecond, halves to even).
std::map<std::string, std::string> simulated_best_laps(const sim::DemoPaddock& paddock) {
  std::map<std::string, std::string> best;
  int i = 0;
  for (const auto& d : paddock.devices()) {
    if (d.kind == sim::DemoDevice::Kind::lap_timer) {
      best[d.driver_name] = sheet_time_text(59876);
      continue;
    }
    std::uint32_t fastest = UINT32_MAX;
    for (const auto& s : sim::make_sessions(test::kDemoDaySessionsPerDash, 1, 1 + i)) fastest = std::min(fastest, s.best_ms);
    best[d.driver_name] = sheet_time_text(fastest);
    ++i;
  }
  return best;
}

TEST(DaySheetWindow, AfterDownloadAllTheDemoDayListsEveryDriverWithTheSimulatedBestLaps) {
  test::TempHome home;
  sim::DemoPaddock paddock;
  std::string error;
  ASSERT_TRUE(paddock.start(test::kDemoDayDashes, test::kDemoDaySessionsPerDash, &error)) << error;
  const fs::path out = home.path() / "demo-downloads";
  test::write_demo_day_config(home.state_dir(), out);
  GuiOptions options = test::demo_day_options(paddock);
  const fs::path exported = home.path() / "export";
  options.choose_folder = [&](const std::string&, const fs::path&) {
    return std::optional<fs::path>(exported);
  };
  MychronDownloaderOptions engine;
  engine.output_dir = out;
  MychronGUI gui(engine, std::move(options));
  gui.root()->show();

  ASSERT_TRUE(test::download_demo_day(gui, paddock, out))
      << test::filed_session_files(out) << " of " << paddock.session_count();

  test::named<QPushButton>(gui, "day_sheet_btn")->click();
  auto* table = test::named<QTableWidget>(gui, "day_sheet_table");
  ASSERT_TRUE(table && table->isVisible());
  const auto expected = simulated_best_laps(paddock);
  ASSERT_TRUE(test::wait_until([&] { return table->rowCount() == static_cast<int>(expected.size()); }, 5s))
      << table->rowCount();
  const int best_column = table->columnCount() - 2;
  std::map<std::string, std::string> shown;
  for (int r = 0; r < table->rowCount(); ++r)
    shown[table->item(r, 0)->text().toStdString()] = table->item(r, best_column)->text().toStdString();
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(table->item(0, best_column)->font().bold()) << "a driver's best is bold";
  auto* view = test::named<DaySheetView>(gui, "day_sheet_view");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->sheet().day, "2024-06-28");
  // The keyboard reaches it: F6 from the session bar lands in the sheet.
  test::named<QPushButton>(gui, "day_sheet_btn")->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(gui.root(), Qt::Key_F6);
  EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget()));

  // The lap timer's cell: its laps.
  int nina_row = -1, nina_column = -1;
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->item(r, 0)->text() != "Nina") continue;
    nina_row = r;
    for (int c = 2; c < best_column; ++c)
      if (!table->item(r, c)->text().startsWith(QString::fromUtf8("\u2014"))) nina_column = c;
  }
  ASSERT_GE(nina_column, 0);
  table->setCurrentCell(nina_row, nina_column);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Return);
#ifdef ZEK_HAVE_CHARTS
  auto* chart = test::named<QChartView>(gui, "day_sheet_chart");
  ASSERT_TRUE(chart && chart->chart());
  EXPECT_EQ(chart->chart()->series().size(), static_cast<qsizetype>(expected.size()));
  // The pointer over a driver's point of a session: that session's exact time.
  for (QAbstractSeries* s : chart->chart()->series()) {
    if (s->name() != "Nina") continue;
    emit static_cast<QLineSeries*>(s)->hovered(QPointF(0.02, 59.9), true);
    EXPECT_EQ(QToolTip::text().toStdString(),
              "Nina \u2014 " + view->sheet().columns[0].title + ": " + expected.at("Nina"));
  }
  auto* laps = test::named<QChartView>(gui, "day_sheet_laps_chart");
  ASSERT_TRUE(laps && laps->isVisible());
  auto bars = laps->chart()->series();
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(static_cast<QBarSeries*>(bars[0])->barSets()[0]->count(), 3);
#else
  auto* laps = test::named<QListWidget>(gui, "day_sheet_laps_list");
  ASSERT_TRUE(laps && laps->isVisible());
  EXPECT_EQ(laps->count(), 3);
#endif
  // The laps stay while the sheet is built again (sessions landing); Esc brings the chart back.
  view->refresh();
#ifdef ZEK_HAVE_CHARTS
  EXPECT_TRUE(test::named<QChartView>(gui, "day_sheet_laps_chart")->isVisible());
#else
  EXPECT_TRUE(test::named<QListWidget>(gui, "day_sheet_laps_list")->isVisible());
#endif
  QTest::keyClick(table, Qt::Key_Escape);
#ifdef ZEK_HAVE_CHARTS
  EXPECT_TRUE(test::named<QChartView>(gui, "day_sheet_chart")->isVisible());
#endif

  test::named<QPushButton>(gui, "day_sheet_export_btn")->click();
  const fs::path csv = exported / "day_sheet_2024-06-28.csv";
  ASSERT_TRUE(fs::exists(csv));
  EXPECT_GT(fs::file_size(exported / "day_sheet_2024-06-28.png"), 1000u);
  std::ifstream in(csv, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<long>(paddock.session_count()) + 1) << text;

  // Back to the table with the view buttons.
  test::named<QPushButton>(gui, "by_time_btn")->click();
  EXPECT_FALSE(table->isVisible());
  gui.stack().close();
}

}  // namespace
}  // namespace zek
