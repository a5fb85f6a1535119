// Downloads against hostile simulated dashes on loopback, with the product's own time
// limits: what each one costs in peak memory, wall time and disk, and how the download ends.
//   huge_frame  the first data frame announces 1.5 GiB and the dash streams it
//   zip_bomb    a 3.1 MB session that inflates to about 3 GiB
//   slow_drip   every data frame sent one byte at a time, 3 s apart (never silent for long)
// Peak RSS is VmHWM, reset before each download (Linux); the largest file is the biggest one
// seen in the output folder while the download ran (polled every 20 ms).
//
//   ./build/bench/dash/bench_hostile [case ...]   (default: all three)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/dash/proc_memory.h"
#include "engine/mychron_downloader.h"
#include "collect/console_text.h"
#include "mychron/stcp.h"
#include "mychron/xrk.h"
#include "sim/simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::reset_peak;
using bench::status_kib;

// Keeps the last console line: how the download ended, in the product's words.
class LastLineSink : public zek::ConsoleSink {
 public:
  void write(std::string_view text) override {
    std::string t(text);
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    if (!t.empty()) last = t;
  }
  std::string last;
};

std::uintmax_t largest_file(const fs::path& dir) {
  std::uintmax_t biggest = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2)) biggest = std::max(biggest, it->file_size(e2));
  }
  return biggest;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> cases;
  for (int i = 1; i < argc; ++i) cases.emplace_back(argv[i]);
  if (cases.empty()) cases = {"huge_frame", "zip_bomb", "slow_drip"};

  const fs::path work =
      fs::temp_directory_path() / ("zek-bench-hostile-" + std::to_string(std::random_device{}()));
  fs::create_directories(work / "home");
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("APPDATA", (work / "home").c_str(), 1);
  auto sink = std::make_shared<LastLineSink>();
  zek::set_console_sink(sink);

  std::printf("%-11s %10s %10s %14s %14s  %s\n", "case", "wall s", "peak MiB", "largest MB",
              "bound MB", "outcome");
  for (const std::string& name : cases) {
    zek::sim::Simulator simulator;
    zek::sim::DashConfig config;
    config.udp = false;
    zek::sim::SessionSpec spec;
    spec.name = "a_0001.xrz";
    spec.size = 3'100'000;
    if (name == "huge_frame") {
      config.faults.huge_data_frame = 1536ull << 20;
    } else if (name == "zip_bomb") {
      spec.stream = zek::sim::StreamKind::bomb;
    } else if (name == "slow_drip") {
      config.faults.drip_interval = std::chrono::milliseconds(3000);
    } else {
      std::fprintf(stderr, "unknown case %s\n", name.c_str());
      return 2;
    }
    config.sessions = {spec};
    std::string error;
    zek::sim::SimDash* dash = simulator.add_dash(config, &error);
    if (!dash) {
      std::fprintf(stderr, "cannot start the simulated dash: %s\n", error.c_str());
      return 1;
    }
    const fs::path out = work / ("out-" + name);
    zek::MychronDownloaderOptions options;
    options.output_dir = out;
    zek::MychronDownloader engine(options);  // the product's time limits
    zek::MychronDevice device(dash->address());
    zek::SessionInfo session;
    session.filename = spec.name;
    session.filepath = std::string(zek::FILE_PATH_PREFIX) + spec.name;
    session.size = static_cast<std::int64_t>(dash->sessions()[0]->xrz_size());
    session.driver = "Bench";
    const std::uint64_t bound =
        zek::xrk_size_limit(static_cast<std::uint64_t>(session.size), zek::free_space_at(out));

    std::atomic<bool> running{true};
    std::atomic<std::uintmax_t> largest{0};
    std::thread watcher([&] {
      while (running) {
        largest = std::max<std::uintmax_t>(largest, largest_file(out));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const fs::path dest = engine.build_dest_path(device, session);
    reset_peak();
    const auto t0 = Clock::now();
    auto result = engine.download_file(device, session, dest);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    const long hwm = status_kib("VmHWM");
    running = false;
    watcher.join();
    largest = std::max<std::uintmax_t>(largest, largest_file(out));
    std::string outcome = result ? "kept " + result->filename().string() : "failed";
    std::printf("%-11s %10.2f %10.1f %14.1f %14.1f  %s: %s\n", name.c_str(), secs, hwm / 1024.0,
                static_cast<double>(largest.load()) / 1e6, static_cast<double>(bound) / 1e6,
                outcome.c_str(), sink->last.c_str());
    std::fflush(stdout);
    simulator.stop();
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
