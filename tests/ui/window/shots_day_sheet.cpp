/*
 * Runs the demo day from simulated dashes to finished pictures: the configuration is written, the
 * window downloads the sessions, and the opened sheet is shot twice per theme before it is
 * exported. A failed start or download returns at once, since there would be no full sheet to
 * show. Later failures only clear the result, so the remaining pictures are still attempted.
 */
#include "tests/ui/window/shots_day_sheet.h"

#include <cstdio>
#include <string>

#include <QPushButton>
#include <QTableWidget>

#include "tests/support/temp_home.h"
#include "tests/ui/window/demo_day.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "ui/day_sheet_view.h"
#include "ui/mychron_gui.h"

namespace zek {

namespace {

// Chooses the lap timer's cell of the sheet, as a user clicks it.
bool choose_lap_timer_cell(MychronGUI& gui) {
  auto* view = test::named<DaySheetView>(gui, "day_sheet_view");
  if (!view) return false;
  // Takes the first matching session in row order; an empty cell gives a null session and is
  // passed over. show_laps counts columns two further on than the sheet does, so sheet column 0 is
  // passed as 2.
  const DaySheet& sheet = view->sheet();
  for (std::size_t r = 0; r < sheet.rows.size(); ++r)
    for (std::size_t c = 0; c < sheet.columns.size(); ++c)
      if (const SheetSession* s = sheet.session_of(sheet.rows[r].cells[c]);
          s && s->kind == DeviceKind::unigo)
        return view->show_laps(static_cast<int>(r), static_cast<int>(c) + 2);
  return false;
}

}  // namespace

bool shoot_day_sheet(const std::filesystem::path& out) {
  test::TempHome home;  // a history of the demo's day only
  sim::DemoPaddock paddock;
  std::string error;
  if (!paddock.start(test::kDemoDayDashes, test::kDemoDaySessionsPerDash, &error)) {
    std::fprintf(stderr, "cannot start the demo paddock: %s\n", error.c_str());
    return false;
  }
  const auto downloads = home.path() / "demo-downloads";
  // Written before the window is constructed, with the same folder that the window's options name
  // as output_dir.
  test::write_demo_day_config(home.state_dir(), downloads);
  MychronDownloaderOptions options;
  options.output_dir = downloads;
  MychronGUI gui(options, test::demo_day_options(paddock));
  gui.root()->resize(1024, 700);
  gui.root()->show();
  if (!test::download_demo_day(gui, paddock, downloads)) {
    std::fprintf(stderr, "the demo's sessions were not all filed\n");
    return false;
  }
  test::named<QPushButton>(gui, "day_sheet_btn")->click();
  settle_for(800);
  bool ok = true;
  for (const char* theme : {"dark", "light"}) {
    show_theme(gui, theme);
    // `&=` does not short-circuit, so the picture is taken even after an earlier failure.
    ok &= save_shot(gui.root(), out / ("day_sheet_" + std::string(theme) + ".png"));
    if (!choose_lap_timer_cell(gui)) {
      std::fprintf(stderr, "no lap timer session on the sheet\n");
      ok = false;
    }
    settle_for(400);
    ok &= save_shot(gui.root(), out / ("day_sheet_laps_" + std::string(theme) + ".png"));
    // Leaves the laps again, so the light pass starts from the same view as the dark one.
    test::named<DaySheetView>(gui, "day_sheet_view")->show_progress();
  }
  std::string export_error;
  if (!test::named<DaySheetView>(gui, "day_sheet_view")->export_to(out, nullptr, &export_error)) {
    std::fprintf(stderr, "day sheet export: %s\n", export_error.c_str());
    ok = false;
  } else {
    std::printf("wrote the day sheet's CSV and PNG to %s (sessions under %s)\n",
                out.string().c_str(), downloads.string().c_str());
  }
  // Closed while the paddock and the temporary home still exist; both were declared before the
  // window and outlive it.
  gui.stack().close();
  return ok;
}

}  // namespace zek
