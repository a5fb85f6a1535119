// Download of one large session from the simulated dash on loopback:
//   reference  a minimal client running the same stop-and-wait exchange into /dev/null
//   plain      the same client doing the same file work in the plainest way: each chunk is
//              written to an .xrz and inflated into an .xrk, then acknowledged; one fsync
//              of each file at the end
//   engine     download_file: transfer, stream check and conversion to the synced .xrk
// Prints the throughput of each (best of the runs), the engine's ratio to the others in the
// same run, and its peak resident memory during its download (Linux: VmHWM, reset before
// the run). With a link rate the simulated dash paces its frames to it, and the times are
// also given against the link time (the .xrz's bytes over the rate).
//
//   ./build/bench/dash/bench_download [size_MiB=256] [runs=3] [link_MB_per_s=0 (loopback)]
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/dash/proc_memory.h"
#include "engine/mychron_downloader.h"
#include "collect/console_text.h"
#include "mychron/stcp.h"
#include "sim/simulator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::reset_peak;
using bench::status_kib;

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

// Each chunk's file work in the plainest way: append it to the .xrz, inflate it and append
// the output to the .xrk; at the end one fsync of each.
class PlainFiles {
 public:
  PlainFiles(const fs::path& xrz, const fs::path& xrk)
      : xrz_(::open(xrz.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)),
        xrk_(::open(xrk.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    inflateInit(&z_);
  }
  ~PlainFiles() {
    inflateEnd(&z_);
    if (xrz_ >= 0) ::close(xrz_);
    if (xrk_ >= 0) ::close(xrk_);
  }
  bool chunk(const std::uint8_t* data, std::size_t n) {
    if (!write_all(xrz_, data, n)) return false;
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(n);
    // Until the chunk is used up and zlib holds no more output for a full buffer.
    bool full = true;
    while ((z_.avail_in > 0 || full) && !ended_) {
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR) break;  // nothing more to do with this chunk
      if (rc != Z_OK && rc != Z_STREAM_END) return false;
      ended_ = rc == Z_STREAM_END;
      full = z_.avail_out == 0;
      if (!write_all(xrk_, out_.data(), out_.size() - z_.avail_out)) return false;
    }
    return true;
  }
  bool finish() { return ended_ && ::fsync(xrz_) == 0 && ::fsync(xrk_) == 0; }

 private:
  static bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  int xrz_, xrk_;
  z_stream z_{};
  bool ended_ = false;
  std::array<std::uint8_t, 262144> out_;
};

// The exchange with nothing around it: no partial file, no check, no conversion; with
// `files`, the chunk's file work before its acknowledgement.
bool reference_download(const std::string& ip, const std::string& name, std::uint64_t total,
                        PlainFiles* files = nullptr) {
  using namespace zek;
  auto c = platform::TcpStream::connect(ip, MYCHRON_PORT, std::chrono::seconds(10));
  if (!c) return false;
  platform::TcpStream& s = *c.stream;
  Bytes frame(28);
  if (!s.send_all(HANDSHAKE_PACKET()).ok() || !read_exact(s, frame.data(), 28)) return false;
  if (!s.send_all(*build_download_request(std::string(FILE_PATH_PREFIX) + name)).ok()) return false;
  if (!read_frame(s, frame) || !read_frame(s, frame)) return false;  // file information
  if (!s.send_all(build_ack_packet(0)).ok()) return false;
  std::FILE* sink = std::fopen("/dev/null", "wb");
  std::uint64_t got = 0;
  while (got < total) {
    if (!read_frame(s, frame)) break;
    // File bytes: after the 12-byte header and the 4-byte field, before the 8-byte footer.
    if (frame.size() < 24) break;
    const std::size_t n = std::min<std::uint64_t>(frame.size() - 24, total - got);
    if (files) {
      if (!files->chunk(frame.data() + 16, n)) break;
    } else {
      std::fwrite(frame.data() + 16, 1, n, sink);
    }
    got += n;
    if (got < total && !s.send_all(build_ack_packet(static_cast<std::uint32_t>(got))).ok()) break;
  }
  std::fclose(sink);
  return got == total && (!files || files->finish());
}

double mib_per_s(std::uint64_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / 1048576.0 / std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t size_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const double link_mb_s = argc > 3 ? std::atof(argv[3]) : 0.0;

  // Own state folder: a benchmark never touches the user's ~/.zek.
  const fs::path work = fs::temp_directory_path() / ("zek-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(work / "home");
  setenv("HOME", (work / "home").c_str(), 1);
  setenv("APPDATA", (work / "home").c_str(), 1);
  zek::set_console_sink(std::make_shared<QuietSink>());

  zek::sim::Simulator simulator;
  zek::sim::DashConfig config;
  config.udp = false;
  config.faults.bytes_per_second = static_cast<std::uint64_t>(link_mb_s * 1e6);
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

  const double link_s = link_mb_s > 0 ? static_cast<double>(total) / (link_mb_s * 1e6) : 0.0;
  std::printf("session: %.1f MiB .xrz, %.1f MiB .xrk", total / 1048576.0,
              dash->sessions()[0]->xrk_size() / 1048576.0);
  if (link_s > 0) std::printf("; link %.1f MB/s, link time %.2f s", link_mb_s, link_s);
  std::printf("\n");
  fs::create_directories(work / "plain");
  double best_ref = 0, best_plain = 0, best_engine = 0, best_ratio = 0;
  std::vector<double> ratios;
  long peak_kib = 0, base_kib = status_kib("VmRSS");
  for (int run = 1; run <= runs; ++run) {
    auto t0 = Clock::now();
    if (!reference_download(dash->address(), spec.name, total)) {
      std::fprintf(stderr, "reference download failed\n");
      return 1;
    }
    const double ref = mib_per_s(total, Clock::now() - t0);

    t0 = Clock::now();
    {
      PlainFiles files(work / "plain" / "a.xrz", work / "plain" / "a.xrk");
      if (!reference_download(dash->address(), spec.name, total, &files)) {
        std::fprintf(stderr, "plain download failed\n");
        return 1;
      }
    }
    const double plain = mib_per_s(total, Clock::now() - t0);
    fs::remove_all(work / "plain" / "a.xrz");
    fs::remove_all(work / "plain" / "a.xrk");

    const fs::path dest = engine.build_dest_path(device, session);
    reset_peak();
    const long before_kib = status_kib("VmRSS");
    t0 = Clock::now();
    auto result = engine.download_file(device, session, dest);
    const auto engine_took = Clock::now() - t0;
    const double eng = mib_per_s(total, engine_took);
    const long hwm = status_kib("VmHWM");
    if (!result || result->extension() != ".xrk") {
      std::fprintf(stderr, "engine download failed\n");
      return 1;
    }
    std::printf("run %d: reference %.1f MiB/s, plain %.1f MiB/s, engine %.1f MiB/s; engine/plain "
                "%.2f, engine/reference %.2f; peak RSS %.1f MiB (%.1f MiB before the run)\n",
                run, ref, plain, eng, eng / plain, eng / ref, hwm / 1024.0, before_kib / 1024.0);
    if (link_s > 0) {
      // Two link times: the nominal one, and the reference's, which is what the exchange
      // itself takes on this link (stop-and-wait, the simulator's pacing).
      const double secs = std::chrono::duration<double>(engine_took).count();
      const double ref_s = total / 1048576.0 / ref, plain_s = total / 1048576.0 / plain;
      std::printf("       link: nominal %.2f s, reference exchange %.2f s; engine %.2f s = %.3fx "
                  "the exchange (%.3fx nominal), plain %.3fx the exchange\n",
                  link_s, ref_s, secs, secs / ref_s, secs / link_s, plain_s / ref_s);
    }
    ratios.push_back(eng / plain);
    best_ref = std::max(best_ref, ref);
    best_plain = std::max(best_plain, plain);
    if (eng > best_engine) {
      best_engine = eng;
      best_ratio = eng / plain;
    }
    peak_kib = std::max(peak_kib, hwm);
    std::error_code ec;
    fs::remove(*result, ec);
  }
  std::printf("best: reference %.1f MiB/s, plain %.1f MiB/s, engine %.1f MiB/s (engine/plain in "
              "its run %.2f); peak RSS during engine runs %.1f MiB; RSS at start %.1f MiB\n",
              best_ref, best_plain, best_engine, best_ratio, peak_kib / 1024.0,
              base_kib / 1024.0);
  std::sort(ratios.begin(), ratios.end());
  std::printf("engine/plain over the %zu runs: median %.2f (lowest %.2f, highest %.2f)\n",
              ratios.size(), ratios[ratios.size() / 2], ratios.front(), ratios.back());
  simulator.stop();
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
