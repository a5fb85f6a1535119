/*
 * Shows one laptop's window when two others share its team folder. The others are not run: their
 * published files are written by hand, in the form published() builds, from the sessions a
 * simulated dash really holds. The files must be in place before the window refreshes its team
 * state, and the dashes must have started before their sessions can be read.
 */
#include "tests/ui/window/shots_team.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QLabel>
#include <QPushButton>

#include "sim/simulator.h"
#include "tests/support/temp_home.h"
#include "tests/ui/window/qt_env.h"
#include "tests/ui/window/shots_common.h"
#include "ui/mychron_gui.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// Whole seconds since the epoch, so the ages subtracted from it below are in seconds too.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Another laptop's published history: the dash's first `filed` sessions, as it filed them.
Json published(const std::string& id, const std::string& host, std::int64_t heartbeat,
               const sim::SimDash& dash, std::size_t filed) {
  // Starting from an explicit object matters when `filed` is 0: the result is then `{}`, where a
  // default Json would be null.
  Json names = Json::object();
  for (std::size_t i = 0; i < filed && i < dash.sessions().size(); ++i) {
    const auto& s = *dash.sessions()[i];
    // The minute is a fixed "0" followed by the index, so the timestamps are well formed for
    // indexes 0 to 9: the third session reads 10:02.
    names[s.spec().name] = {{"path", "Lonato/FP1/" + s.spec().name},
                            {"timestamp", "2026-06-07T10:0" + std::to_string(i) + ":00.000000"},
                            {"size", static_cast<std::int64_t>(s.xrz_size())},
                            {"date", s.spec().date},
                            {"hour", s.spec().hour}};
  }
  // The inner braces under "downloaded" make an object with one key, the dash's address, whose
  // value is the map of file names.
  return {{"format", 1},
          {"laptop", id},
          {"host", host},
          {"heartbeat", heartbeat},
          {"dashes", Json::array({{{"ip", dash.address()}, {"device_name", "MC6-Luca"}}})},
          {"claims", Json::array()},
          {"downloaded", {{dash.address(), names}}}};
}

}  // namespace

bool shoot_team(const std::filesystem::path& out) {
  test::TempHome home;
  sim::Simulator simulator;
  const auto team = home.path() / "Team";
  const bool started = start_shot_paddock(
      simulator, home.state_dir(), "127.0.8.", {"Luca", "Sara"},
      [](int i, sim::DashConfig& c) {
        c.sessions = sim::make_sessions(3, 200000, static_cast<std::uint64_t>(1 + i));
      },
      {{"team_folder", team.string()}, {"team_laptop_name", "Pit B"}});
  if (!started) return false;
  std::filesystem::create_directories(team / ".zek-team");
  const auto& luca = *simulator.dashes().at(0);
  // Two contrasting laptops: Pit A's heartbeat is 120 seconds old and it has filed two of Luca's
  // three sessions, while Pit C's is 45 * 60 = 2700 seconds old and it has filed none. Each file
  // is named after its laptop's id.
  std::ofstream(team / ".zek-team" / "pita.json")
      << published("pita", "Pit A", unix_now() - 120, luca, 2).dump(1);
  std::ofstream(team / ".zek-team" / "pitc.json")
      << published("pitc", "Pit C", unix_now() - 45 * 60, luca, 0).dump(1);

  MychronDownloaderOptions options;
  options.output_dir = home.path() / "downloads";
  MychronGUI gui(options, shot_window_options());
  gui.root()->resize(1024, 700);
  gui.root()->show();
  // The 6 matches two dashes with three sessions each.
  scan_for_shot(gui, 6);
  gui.refresh_team_state();
  settle_for(1500);
  bool ok = true;
  for (const char* theme : {"dark", "light"}) {
    show_theme(gui, theme);
    ok &= save_shot(gui.root(), out / ("team_" + std::string(theme) + ".png"));
    // The header is looked up in each pass, after the theme was applied, so no pointer to it is
    // kept across the change.
    ok &= save_shot(test::named<QWidget>(gui, "header"),
                    out / ("team_header_" + std::string(theme) + ".png"));
  }
  gui.stack().close();
  return ok;
}

}  // namespace zek
