// The day sheet under a season's history, on the offscreen platform.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/bench_day_sheet [--sessions=10000] [--days=50]
//       [--drivers=20] [--runs=9]
//
// Build: a download history of N sessions over D days (the JSON the engine keeps, with the
// fields the sheet reads), read into the sheet's sessions (sheet_sessions_of_history) and one
// day's sheet built (build_day_sheet), timed together and the build alone.
// Paint: the Day sheet view with one day of N / D sessions (drivers x their runs) refreshed,
// laid out and painted once, synchronously, at the size the window gives it at 1024 x 700.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>

#include "collect/day_sheet.h"
#include "collect/day_sheet_source.h"
#include "ui/day_sheet_view.h"
#include "ui/theme.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

struct Options {
  int sessions = 10000;
  int days = 50;
  int drivers = 20;
  int runs = 9;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto value = [&](const char* name) -> const char* {
      const std::size_t n = std::strlen(name);
      return std::strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
    };
    if (auto v = value("--sessions")) o.sessions = std::atoi(v);
    if (auto v = value("--days")) o.days = std::atoi(v);
    if (auto v = value("--drivers")) o.drivers = std::atoi(v);
    if (auto v = value("--runs")) o.runs = std::atoi(v);
  }
  return o;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const char* kLabels[] = {"Practice 1", "Practice 2", "Qualifying", "Heat 1", "Heat 2", "Final"};

// One dash per driver; each day every driver runs N / (D x drivers) sessions, the labels in
// turn, so a day's sheet has every driver and a column per run.
Json make_history(const Options& o) {
  Json downloaded = Json::object();
  const int per_day = std::max(1, o.sessions / o.days);
  for (int i = 0; i < o.sessions; ++i) {
    const int day = i / per_day;
    const int in_day = i % per_day;
    const int driver = in_day % o.drivers;
    const int run = in_day / o.drivers;
    char date[32], hour[16];
    std::snprintf(date, sizeof date, "%d/%d/2025", 1 + day % 28, 1 + (day / 28) % 12);
    std::snprintf(hour, sizeof hour, "%02d:%02d", 9 + run % 10, (driver * 2) % 60);
    const std::string ip = "10.0.2." + std::to_string(driver + 1);
    const std::string name = "a_" + std::to_string(i) + ".xrz";
    downloaded[ip][name] = Json{{"path", "/home/team/Sessions/Cup/Round 1/Lonato/" + name},
                                {"timestamp", "2025-06-01T18:00:00.000000"},
                                {"size", 3000000},
                                {"date", date},
                                {"hour", hour},
                                {"driver", "Driver " + std::to_string(driver)},
                                {"vehicle", "Kart " + std::to_string(driver)},
                                {"track", "Lonato"},
                                {"kind", "mychron"},
                                {"laps", 12},
                                {"best_ms", 58000 + (i * 7919) % 6000},
                                {"championship", "Cup"},
                                {"round", std::to_string(1 + day / 5)},
                                {"session_label", kLabels[run % std::size(kLabels)]}};
  }
  return Json{{"downloaded", downloaded}};
}

void bench_build(const Options& o) {
  const Json history = make_history(o);
  std::vector<double> total_ms, build_ms;
  std::size_t shown = 0;
  for (int r = 0; r < o.runs; ++r) {
    const auto start = Clock::now();
    const auto sessions = zek::sheet_sessions_of_history(history);
    const auto built = Clock::now();
    const zek::DaySheet sheet = zek::build_day_sheet(sessions, {"2025-01-15", "", ""});
    total_ms.push_back(ms_since(start));
    build_ms.push_back(ms_since(built));
    shown = sheet.sessions.size();
  }
  std::printf("build: %d sessions over %d days, one day's sheet of %zu sessions\n", o.sessions,
              o.days, shown);
  std::printf("  history to sheet, median of %d: %.1f ms (slowest %.1f ms)\n", o.runs,
              median(total_ms), *std::max_element(total_ms.begin(), total_ms.end()));
  std::printf("  of which the sheet itself: %.2f ms\n", median(build_ms));
}

void bench_paint(const Options& o) {
  const Json history = make_history(o);
  const auto all = zek::sheet_sessions_of_history(history);
  // Only the day shown: what the window's sheet holds on a race day.
  std::vector<zek::SheetSession> day;
  for (const auto& s : all)
    if (zek::sheet_day(s.date) == "2025-01-15") day.push_back(s);
  zek::DaySheetHooks hooks;
  hooks.sessions = [&day] { return day; };
  zek::DaySheetView view(nullptr, hooks);
  view.resize(705, 390);  // the view's share of a 1024 x 700 window
  view.show();
  QCoreApplication::processEvents();
  std::vector<double> ms;
  for (int r = 0; r < o.runs; ++r) {
    const auto start = Clock::now();
    view.refresh();
    view.repaint();  // layout and one synchronous paint of every child
    QCoreApplication::processEvents();
    ms.push_back(ms_since(start));
  }
  std::printf("paint: the view with %zu sessions of one day (%zu drivers, %zu columns)\n",
              view.sheet().sessions.size(), view.sheet().rows.size(), view.sheet().columns.size());
  std::printf("  refresh, layout and paint, median of %d: %.1f ms (slowest %.1f ms)\n", o.runs,
              median(ms), *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  QApplication app(argc, argv);
  zek::apply_theme(zek::Theme::dark);
  bench_build(o);
  bench_paint(o);
  return 0;
}
