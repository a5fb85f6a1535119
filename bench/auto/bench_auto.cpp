// Auto mode over a paddock: N simulated dashes of M sessions each, every dash's link
// throttled to a realistic rate, one cycle from the start until every queued session is
// on disk. The simulator runs in a child process, so this process's CPU time is the
// product's alone (ping, listing, transfer, stream check, conversion, history).
//
//   ./build/bench/auto/bench_auto [dashes=10] [sessions=20] [session_MiB=1.5] [link_MB/s=2]
//
// Prints the wall time of the cycle, the ideal (the slowest dash's bytes over its link
// rate, and the same dash's first-to-last transfer span as measured), their ratio from the
// same run, and CPU seconds per GiB collected.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "collect/auto_mode.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "engine/mychron_downloader.h"
#include "collect/console_text.h"
#include "platform/ipv4.h"
#include "sim/simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kBase = "127.0.47.10";

class QuietSink : public zek::ConsoleSink {
 public:
  void write(std::string_view) override {}
};

// When each dash's transfers began and ended, from the table's row updates.
class SpanEvents : public zek::CollectorEvents {
 public:
  struct Span {
    // A default time_point in first means that no transfer has begun yet.
    Clock::time_point first{}, last{};
    int done = 0;
  };
  // BENCH_AUTO_LOG=1 prints auto mode's log with times, to see where a cycle spends them.
  void log_line(const std::string& text) override {
    // Both statics are set on the first call, so the printed times count from the first log line
    // and not from the start of the cycle.
    static const bool on = std::getenv("BENCH_AUTO_LOG") != nullptr;
    static const auto t0 = Clock::now();
    if (on)
      std::fprintf(stderr, "%7.2f  %s\n", std::chrono::duration<double>(Clock::now() - t0).count(),
                   text.c_str());
  }
  void row_changed(const zek::RowUpdate& u) override {
    if (!u.status) return;
    std::lock_guard lock(mutex_);
    Span& s = spans_[u.ip];
    // Only the first download start is kept, while each finished one overwrites last. Sessions
    // running 1-3 s, 3-5 s and 5-7 s leave first at 1, last at 7 and done at 3.
    if (*u.status == zek::RowState::downloading && s.first == Clock::time_point{})
      s.first = Clock::now();
    if (*u.status == zek::RowState::downloaded) {
      s.last = Clock::now();
      ++s.done;
    }
    // Counts failed updates, not distinct sessions: a row reported as failed twice adds two.
    if (*u.status == zek::RowState::failed) ++failed_;
  }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
  std::map<std::string, Span> spans() const {
    std::lock_guard lock(mutex_);
    return spans_;
  }
  int failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Span> spans_;
  int failed_ = 0;
};

// User plus system time. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN covers
// only children already waited for.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::string address(int i) {
  return zek::platform::format_ipv4(*zek::platform::parse_ipv4(kBase) +
                                    static_cast<std::uint32_t>(i));
}

std::vector<zek::sim::SessionSpec> sessions_of(int dash, int sessions, std::uint64_t size) {
  // The last argument differs for each dash: 1 for dash 0, 1001 for dash 1, 2001 for dash 2.
  return zek::sim::make_sessions(sessions, size, static_cast<std::uint64_t>(dash) * 1000 + 1);
}

// The child: serves the dashes until the parent closes its end of the pipe. Writes the
// total .xrz bytes of each dash (one number per line) once every dash listens, or "fail".
[[noreturn]] void run_simulator(int ready_fd, int stop_fd, int dashes, int sessions,
                                std::uint64_t size, std::uint64_t rate) {
  // Gathered in full and written once after the loop, so that a failure on a later dash can
  // replace the sizes already collected with "fail".
  std::string report;
  {
    // The inner scope destroys the simulator before _exit, which would not run its destructor.
    zek::sim::Simulator simulator;
    bool ok = true;
    for (int i = 0; i < dashes && ok; ++i) {
      zek::sim::DashConfig config;
      config.address = address(i);
      config.settings["device"] = "Kart " + std::to_string(i + 1);
      config.settings["pilota"] = "Driver " + std::to_string(i + 1);
      config.sessions = sessions_of(i, sessions, size);
      // Each dash has its own rate, so ten dashes at 2 MB/s may deliver up to 20 MB/s together.
      config.faults.bytes_per_second = rate;
      std::string error;
      auto* d = simulator.add_dash(std::move(config), &error);
      if (!d) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        ok = false;
        break;
      }
      std::uint64_t bytes = 0;
      for (const auto& s : d->sessions()) bytes += s->xrz_size();
      report += std::to_string(bytes) + "\n";
    }
    if (!ok) report = "fail\n";
    if (write(ready_fd, report.data(), report.size()) < 0) _exit(1);
    // The parent reads until end of file, which it gets only once this end is closed.
    close(ready_fd);
    char c;
    // Nothing is ever written to this pipe, so read blocks until the parent's end closes, which
    // also happens if the parent dies.
    while (read(stop_fd, &c, 1) > 0) {
    }
  }
  // _exit skips the exit handlers and stdio buffers that fork copied from the parent.
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const int dashes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int sessions = argc > 2 ? std::atoi(argv[2]) : 20;
  const double session_mib = argc > 3 ? std::atof(argv[3]) : 1.5;
  const double link_mbs = argc > 4 ? std::atof(argv[4]) : 2.0;
  // Sizes are binary and rates decimal: 1.5 MiB is 1,572,864 bytes, 2 MB/s is 2,000,000 bytes per
  // second.
  const auto size = static_cast<std::uint64_t>(session_mib * 1024 * 1024);
  const auto rate = static_cast<std::uint64_t>(link_mbs * 1e6);

  // The simulator's process is forked before this one starts any thread.
  int ready[2], stop[2];
  if (pipe(ready) != 0 || pipe(stop) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(ready[0]);
    // If the child kept its copy of this write end, its read on stop would never see end of file.
    close(stop[1]);
    run_simulator(ready[1], stop[0], dashes, sessions, size, rate);
  }
  // The same holds here: with this copy open, the read loop below would never end.
  close(ready[1]);
  close(stop[0]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(ready[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<std::size_t>(n));
  close(ready[0]);
  std::vector<std::uint64_t> dash_bytes;
  // Takes one number per line: "120\n95\n" gives 120 and then 95. A last line without a newline is
  // accepted too.
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    if (line == "fail") break;
    dash_bytes.push_back(std::stoull(line));
    at = end == std::string::npos ? report.size() : end + 1;
  }
  // Catches both a "fail" report and a child that died before reporting, since either leaves too
  // few numbers.
  if (dash_bytes.size() != static_cast<std::size_t>(dashes)) {
    std::fprintf(stderr, "the simulator did not start\n");
    // Must come before waitpid, because a child that is still serving exits only when this pipe
    // closes.
    close(stop[1]);
    waitpid(child, nullptr, 0);
    return 1;
  }

  const fs::path work =
      fs::temp_directory_path() / ("zek-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(work / "home");
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("APPDATA", (work / "home").c_str(), 1);
  zek::set_console_sink(std::make_shared<QuietSink>());

  int code = 0;
  {
    zek::MychronDownloaderOptions options;
    options.output_dir = work / "out";
    zek::MychronDownloader engine(options);  // the product's timings
    nlohmann::ordered_json setup = nlohmann::ordered_json::array();
    for (int i = 0; i < dashes; ++i) setup.push_back({{"ip", address(i)}});
    engine.config_set("setup_devices", setup);
    engine.config_set("subnet", address(0).substr(0, address(0).rfind('.')) + ".0/24");
    engine.config_set("auto_interval", 30.0);
    zek::EngineDashNetwork net(engine);
    // The collector and auto mode share this one object, and it is read again for the figures
    // after the run.
    auto events = std::make_shared<SpanEvents>();
    zek::Collector collector(engine, net, events);
    zek::AutoMode autom(collector, engine, net, events);

    // Taken after the engine is set up, so the CPU figure leaves out construction and
    // configuration.
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    autom.start_auto(false);
    const bool cycled = autom.wait_cycles(1, 300);
    const auto listed = Clock::now();
    // If the cycle does not complete in time, the drain is not waited for and the run counts as
    // not drained.
    const bool drained = cycled && autom.wait_drained(600);
    const auto end = Clock::now();
    // Read before the join, so shutting auto mode down is not charged to the cycle.
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
    autom.join();

    const auto counters = collector.counters();
    const double wall = std::chrono::duration<double>(end - start).count();
    std::uint64_t total = 0, slowest = 0;
    for (auto b : dash_bytes) {
      total += b;
      slowest = std::max(slowest, b);
    }
    // The links run in parallel, so the dash with the most bytes sets the bound, not the sum:
    // 30,000,000 bytes at 2,000,000 per second give 15 s.
    const double ideal = static_cast<double>(slowest) / static_cast<double>(rate);
    double measured = 0, first = 1e9, last = 0;
    auto since = [&](Clock::time_point t) {
      return std::chrono::duration<double>(t - start).count();
    };
    for (const auto& [ip, s] : events->spans()) {
      (void)ip;
      // Without a finished download, last is still the default time point and would give a
      // meaningless span.
      if (s.done == 0) continue;
      measured = std::max(measured, std::chrono::duration<double>(s.last - s.first).count());
      first = std::min(first, since(s.first));
      last = std::max(last, since(s.last));
    }
    const double gib = static_cast<double>(total) / (1024.0 * 1024 * 1024);

    std::printf("setup: %d dashes x %d sessions x %.2f MiB, each link %.2f MB/s, product timings\n",
                dashes, sessions, session_mib, link_mbs);
    std::printf("collected: %lld of %d sessions, %.1f MiB of .xrz (%d failed)%s\n",
                static_cast<long long>(counters.downloaded_count), dashes * sessions,
                static_cast<double>(total) / (1024.0 * 1024), events->failed(),
                drained ? "" : " -- NOT DRAINED");
    std::printf("wall, cycle start to drained: %.2f s\n", wall);
    std::printf("ideal, slowest dash's bytes / link rate: %.2f s\n", ideal);
    std::printf("measured, slowest dash's first transfer start to last transfer end: %.2f s\n",
                measured);
    std::printf("ratio wall / ideal: %.3f\n", wall / ideal);
    std::printf(
        "timeline: first transfer began +%.2f s, cycle (ping, listings, queueing) done +%.2f s, "
        "last transfer ended +%.2f s\n",
        first, since(listed), last);
    std::printf("cpu (this process, user+sys; simulator excluded): %.2f s = %.2f s per GiB\n", cpu,
                cpu / gib);
    if (!drained || counters.downloaded_count != dashes * sessions) code = 1;
  }
  // The engine and auto mode are already destroyed here, so the dashes stay up for as long as
  // those exist.
  close(stop[1]);
  int status = 0;
  // Has to precede the child's CPU figure, which would otherwise not include it.
  waitpid(child, &status, 0);
  std::printf("simulator cpu (child process, user+sys): %.2f s\n", cpu_seconds(RUSAGE_CHILDREN));
  std::error_code ec;
  fs::remove_all(work, ec);
  return code;
}
