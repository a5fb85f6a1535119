// Download of one large session from the simulated dash on loopback:
//   reference  a minimal client running the same stop-and-wait exchange into /dev/null
//   engine     download_file: transfer to the partial file, stream check, publish, conversion
// Prints the throughput of both (best of the runs), their ratio from the same run, and the
// engine's peak resident memory during its download (Linux: VmHWM, reset before the run).
//
//   ./build/bench/dash/bench_download [size_MiB=256] [runs=3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/mychron_downloader.h"
#include "engine/protocol/stcp.h"
#include "engine/support/console.h"
#include "sim/simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// Starts a new peak: VmHWM drops to the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class QuietSink : public zek::ConsoleSink {
 public:
  void write(std::string_view) override {}
};

// Reads exactly n bytes; false on any failure.
bool read_exact(zek::platform::TcpStream& s, std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    auto r = s.recv(out, n, std::chrono::seconds(15));
    if (r.bytes == 0) return false;
    out += r.bytes;
    n -= r.bytes;
  }
  return true;
}

bool read_frame(zek::platform::TcpStream& s, zek::Bytes& frame) {
  frame.resize(12);
  if (!read_exact(s, frame.data(), 12)) return false;
  const std::uint32_t n = zek::read_u32le(&frame[6]);
  frame.resize(12 + std::size_t{n} + 8);
  return read_exact(s, frame.data() + 12, std::size_t{n} + 8);
}

// The exchange with nothing around it: no partial file, no check, no conversion.
bool reference_download(const std::string& ip, const std::string& name, std::uint64_t total) {
  using namespace zek;
  auto c = platform::TcpStream::connect(ip, MYCHRON_PORT, std::chrono::seconds(10));
  if (!c) return false;
  platform::TcpStream& s = *c.stream;
  Bytes frame(28);
  if (!s.send_all(HANDSHAKE_PACKET()).ok() || !read_exact(s, frame.data(), 28)) return false;
  if (!s.send_all(build_download_request(std::string(FILE_PATH_PREFIX) + name)).ok()) return false;
  if (!read_frame(s, frame) || !read_frame(s, frame)) return false;  // file information
  if (!s.send_all(build_ack_packet(0)).ok()) return false;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  std::uint64_t got = 0;
  while (got < total) {
    if (!read_frame(s, frame)) break;
    const std::size_t n = std::min<std::uint64_t>(frame.size() - 20, total - got);
    std::fwrite(frame.data() + 16, 1, n, sink);
    got += n;
    if (got < total && !s.send_all(build_ack_packet(static_cast<std::uint32_t>(got))).ok()) break;
  }
  std::fclose(sink);
  return got == total;
}

double mib_per_s(std::uint64_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / 1048576.0 / std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

  // Own state folder: a benchmark never touches the user's ~/.zek.
  const fs::path work = fs::temp_directory_path() / ("zek-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(work / "home");
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("APPDATA", (work / "home").c_str(), 1);
  zek::set_console_sink(std::make_shared<QuietSink>());

  zek::sim::Simulator simulator;
  zek::sim::DashConfig config;
  config.udp = false;
  zek::sim::SessionSpec spec;
  spec.name = "a_0001.xrz";
  spec.size = size_mib * 1048576;
  config.sessions = {spec};
  std::string error;
  zek::sim::SimDash* dash = simulator.add_dash(config, &error);
  if (!dash) {
    std::fprintf(stderr, "cannot start the simulated dash: %s\n", error.c_str());
    return 1;
  }
  const std::uint64_t total = dash->sessions()[0]->xrz_size();

  zek::MychronDownloaderOptions options;
  options.output_dir = work / "out";
  zek::MychronDownloader engine(options);
  zek::MychronDevice device(dash->address());
  zek::SessionInfo session;
  session.filename = spec.name;
  session.filepath = std::string(zek::FILE_PATH_PREFIX) + spec.name;
  session.size = static_cast<std::int64_t>(total);
  session.driver = "Bench";

  std::printf("session: %.1f MiB .xrz, %.1f MiB .xrk\n", total / 1048576.0,
              dash->sessions()[0]->xrk_size() / 1048576.0);
  double best_ref = 0, best_engine = 0, best_ratio = 0;
  long peak_kib = 0, base_kib = status_kib("VmRSS");
  for (int run = 1; run <= runs; ++run) {
    auto t0 = Clock::now();
    if (!reference_download(dash->address(), spec.name, total)) {
      std::fprintf(stderr, "reference download failed\n");
      return 1;
    }
    const double ref = mib_per_s(total, Clock::now() - t0);

    const fs::path dest = engine._build_dest_path(device, session);
    reset_peak();
    const long before_kib = status_kib("VmRSS");
    t0 = Clock::now();
    auto result = engine.download_file(device, session, dest);
    const double eng = mib_per_s(total, Clock::now() - t0);
    const long hwm = status_kib("VmHWM");
    if (!result || result->extension() != ".xrk") {
      std::fprintf(stderr, "engine download failed\n");
      return 1;
    }
    std::printf("run %d: reference %.1f MiB/s, engine %.1f MiB/s, ratio %.2f, peak RSS %.1f MiB "
                "(%.1f MiB before the run)\n",
                run, ref, eng, eng / ref, hwm / 1024.0, before_kib / 1024.0);
    best_ref = std::max(best_ref, ref);
    if (eng > best_engine) {
      best_engine = eng;
      best_ratio = eng / ref;
    }
    peak_kib = std::max(peak_kib, hwm);
    std::error_code ec;
    fs::remove(*result, ec);
  }
  std::printf("best: reference %.1f MiB/s, engine %.1f MiB/s (ratio in its run %.2f); "
              "peak RSS during engine runs %.1f MiB; RSS at start %.1f MiB\n",
              best_ref, best_engine, best_ratio, peak_kib / 1024.0, base_kib / 1024.0);
  simulator.stop();
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
