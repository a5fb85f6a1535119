// The session table under load, on the offscreen platform.
//
//   QT_QPA_PLATFORM=offscreen ./build/bench/ui/bench_table [--sessions=10000] [--dashes=20]
//       [--burst-dashes=10] [--period-ms=2] [--seconds=3] [--rebuilds=5]
//
// Rebuild: the rows of N sessions across M dashes (build_table_rows), the model's reset,
// the view's layout and one synchronous paint, timed together and each on its own.
// Burst: K dashes each post a progress tick for its row every P ms from its own thread,
// through the window's poster, for S seconds. Reported: the window thread's CPU time over
// the wall time, with the model's notices as the window runs them (merged, at most one round
// per flush interval), merged within one event-loop turn only, and one notice per update
// (the baseline).
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "collect/table_view.h"
#include "ui/rules/fonts.h"
#include "ui/session_table_model.h"
#include "ui/session_table_view.h"
#include "ui/theme.h"
#include "ui/window_poster.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int sessions = 10000;
  int dashes = 20;
  int burst_dashes = 10;
  int period_ms = 2;
  double seconds = 3;
  int rebuilds = 5;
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
    if (auto v = value("--dashes")) o.dashes = std::atoi(v);
    if (auto v = value("--burst-dashes")) o.burst_dashes = std::atoi(v);
    if (auto v = value("--period-ms")) o.period_ms = std::atoi(v);
    if (auto v = value("--seconds")) o.seconds = std::atof(v);
    if (auto v = value("--rebuilds")) o.rebuilds = std::atoi(v);
  }
  return o;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string ip_of(int dash) { return "10.0.1." + std::to_string(dash + 1); }
std::string name_of(int i) { return "a_" + std::to_string(i) + ".xrz"; }

// Sessions spread over the dashes; session i of every dash shares its recording minute, so
// the newest rows of the time view are one of each dash.
zek::SessionMap make_model(int sessions, int dashes) {
  zek::SessionMap map;
  const int per_dash = std::max(1, sessions / dashes);
  for (int d = 0; d < dashes; ++d) {
    zek::MychronDevice device(ip_of(d));
    device.driver_name = "Driver " + std::to_string(d);
    for (int i = 0; i < per_dash; ++i) {
      zek::SessionInfo s;
      s.filename = name_of(i);
      char date[40], hour[40];
      std::snprintf(date, sizeof date, "%02d/%02d/2025", 1 + (i / 1440) % 28, 1 + (i / 40320) % 12);
      std::snprintf(hour, sizeof hour, "%02d:%02d:%02d", (i / 60) % 24, i % 60, d);
      s.date = date;
      s.hour = hour;
      s.track = "Track " + std::to_string(d % 5);
      s.best_time = "61234";
      s.size = 3 * 1048576 + i;
      s.num_laps = 12;
      map.insert_or_assign(zek::row_key(device.ip, s.filename), zek::make_entry(device, s));
    }
  }
  return map;
}

// The window's table look, so painting costs what it costs in the window.
QString table_css() {
  using zek::css_color;
  return QString(
             "QTreeView { background-color: %1; alternate-background-color: %1; color: %2;"
             " border: none; }"
             "QTreeView::item { height: %6px; }"
             "QTreeView::item:selected { background-color: %3; color: %4; }"
             "QHeaderView::section { background-color: %5; color: %4; border: none; }")
      .arg(css_color("bg_secondary"), css_color("text_primary"), css_color("bg_hover"),
           css_color("accent_glow"), css_color("bg_tertiary"))
      .arg(zek::table_row_height());
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void bench_rebuild(const Options& o) {
  const auto model_data = make_model(o.sessions, o.dashes);
  zek::TableInputs in;
  in.was_downloaded = [](const std::string&, const zek::SessionInfo& s) {
    return s.filename.size() % 3 == 0;
  };
  in.history_path = [](const std::string& ip, const zek::SessionInfo& s) {
    return "/home/user/Sessions/" + ip + "/" + s.filename;
  };
  zek::SessionTableModel model;
  zek::SessionTableView view;
  view.setStyleSheet(table_css());
  view.set_table_model(&model);
  view.resize(1200, 700);
  view.show();
  QCoreApplication::processEvents();

  std::vector<double> rows_ms, reset_ms, paint_ms, total_ms, cpu_ms;
  for (int r = 0; r < o.rebuilds; ++r) {
    in.sort_descending = r % 2 == 0;  // a sort toggle, as the user would trigger it
    const double cpu0 = thread_cpu_seconds();
    const auto t0 = Clock::now();
    const auto rows = zek::build_table_rows(model_data, in);
    const auto t1 = Clock::now();
    model.set_rows(rows);  // the view expands dash rows and restores its place here
    const auto t2 = Clock::now();
    view.viewport()->repaint();
    QCoreApplication::processEvents();
    rows_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    reset_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    paint_ms.push_back(ms_since(t2));
    total_ms.push_back(ms_since(t0));
    cpu_ms.push_back((thread_cpu_seconds() - cpu0) * 1000);
    if (r == 0) {
      std::printf("rebuild: %zu rows (%d sessions, %d dashes), %zu shown rows\n", rows.size(),
                  o.sessions, o.dashes, zek::visible_tree_rows(view).size());
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "rebuild median of %d: total %.1f ms = rows %.1f + model reset/expand/scroll %.1f"
      " + layout/paint %.1f (max total %.1f ms); window thread CPU median %.1f ms\n",
      o.rebuilds, median(total_ms), median(rows_ms), median(reset_ms), median(paint_ms),
      *std::max_element(total_ms.begin(), total_ms.end()), median(cpu_ms));
}

// interval_ms < 0: one notice per update (the baseline).
void bench_burst(const Options& o, int interval_ms) {
  const bool merged = interval_ms >= 0;
  const auto model_data = make_model(o.burst_dashes * 50, o.burst_dashes);
  zek::TableInputs in;
  in.view_mode = "by_time";  // each dash's newest row is on screen
  zek::SessionTableModel model;
  model.set_merge_updates(merged);
  if (merged) model.set_flush_interval_ms(interval_ms);
  zek::SessionTableView view;
  view.setStyleSheet(table_css());
  view.set_table_model(&model);
  view.resize(1200, 700);
  view.show();
  model.set_rows(zek::build_table_rows(model_data, in));
  zek::WindowPoster poster;
  QCoreApplication::processEvents();

  const int newest = std::max(1, 50) - 1;
  std::atomic<bool> stop{false};
  std::atomic<long> posted{0};
  std::vector<std::thread> workers;
  QEventLoop loop;
  const double cpu0 = thread_cpu_seconds();
  const auto wall0 = Clock::now();
  for (int d = 0; d < o.burst_dashes; ++d) {
    workers.emplace_back([&, d] {
      zek::RowUpdate start;
      start.ip = ip_of(d);
      start.filename = name_of(newest);
      start.status = zek::RowState::downloading;
      poster.post(0, [&model, start] { model.apply_update(start); });
      double percent = 0;
      while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(o.period_ms));
        zek::RowUpdate tick;
        tick.ip = start.ip;
        tick.filename = start.filename;
        percent = percent >= 100 ? 0 : percent + 0.05;
        tick.percent = percent;
        poster.post(0, [&model, tick] { model.apply_update(tick); });
        posted.fetch_add(1);
      }
    });
  }
  QTimer::singleShot(static_cast<int>(o.seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  stop = true;
  for (auto& w : workers) w.join();
  const double cpu = thread_cpu_seconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  QCoreApplication::processEvents();
  const std::string mode = merged ? "merged, " + std::to_string(interval_ms) + " ms:" : "unmerged:";
  std::printf(
      "burst %-18s %d dashes, a tick every %d ms each, %.1f s: %ld ticks (%.0f/s),"
      " window thread CPU %.3f s = %.1f %% busy\n",
      mode.c_str(), o.burst_dashes, o.period_ms, wall, posted.load(), posted.load() / wall, cpu,
      100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const Options o = parse(argc, argv);
  zek::apply_theme(zek::Theme::dark);
  bench_rebuild(o);
  bench_burst(o, zek::SessionTableModel::FLUSH_INTERVAL_MS);  // as the window runs it
  bench_burst(o, 0);   // merged within one event-loop turn only
  bench_burst(o, -1);  // baseline: one notice per update
  return 0;
}
