// Wall time of the engine's address scan and quick ping at the product's defaults.
//
//   ./build/bench/discovery/bench_scan scan [subnet=127.0.190.0/24] [dashes=3]
//       full scan of the subnet (simulated UDP-answering dashes from .10 when the subnet is on
//       loopback), against its bound: UDP window + ceil(addresses / workers) probe timeouts
//   ./build/bench/discovery/bench_scan ping [count=10]
//       quick ping of `count` UDP-answering simulated dashes: time until it returns
//
// The engine's state goes to a fresh temporary HOME; ~/.zek is never touched.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/discovery/scan_plan.h"
#include "engine/mychron_downloader.h"
#include "engine/support/console.h"
#include "platform/ipv4.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

class QuietSink : public zek::ConsoleSink {
 public:
  void write(std::string_view) override {}
};

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string prefix_of(const std::string& subnet) {  // "a.b.c." of an a.b.c.0/24
  return subnet.substr(0, subnet.rfind('.') + 1);
}

std::unique_ptr<zek::MychronDownloader> make_engine(const std::string& local_ip) {
  auto engine = std::make_unique<zek::MychronDownloader>();
  if (!local_ip.empty())
    engine->set_udp_socket_factory([local_ip] { return zek::make_discovery_socket(local_ip); });
  return engine;
}

int run_scan(const std::string& subnet, int dashes) {
  zek::sim::Simulator simulator;
  const bool loopback = subnet.rfind("127.", 0) == 0;
  std::string local;
  if (loopback) {
    local = prefix_of(subnet) + "1";
    for (int i = 0; i < dashes; ++i) {
      zek::sim::DashConfig c;
      c.address = prefix_of(subnet) + std::to_string(10 + i);
      std::string error;
      if (!simulator.add_dash(c, &error)) {
        std::fprintf(stderr, "simulated dash: %s\n", error.c_str());
        return 1;
      }
    }
  }
  auto engine = make_engine(local);
  engine->config_set("subnet", subnet);
  const double timeout = engine->config_number("scan_timeout", 1.0);
  const int threads = static_cast<int>(engine->config_number("scan_threads", 50));
  const auto plan = zek::plan_scan_ips(subnet, std::nullopt, {}).first;
  const int workers = zek::scan_worker_count(threads, plan.size());
  const double bound = engine->timings().udp_sweep_window_s +
                       std::ceil(static_cast<double>(plan.size()) / workers) * timeout;

  // For comparison: an absent host probed over STCP and then over HTTP, one after the other.
  const double slices = std::ceil(static_cast<double>(plan.size()) / workers);
  const double with_http = engine->timings().udp_sweep_window_s +
                           slices * (timeout + std::min(timeout, engine->timings().scan_unigo_probe_max_s));

  const auto t0 = Clock::now();
  const auto found = engine->scan_network(std::nullopt, /*update_state=*/false);
  const double took = seconds_since(t0);
  std::printf("scan %s: %zu addresses, %d workers, found %zu, %.2f s; bound %.2f s "
              "(UDP %.1f s + %d x %.1f s); ratio %.2f\n",
              subnet.c_str(), plan.size(), workers, found.size(), took, bound,
              engine->timings().udp_sweep_window_s,
              static_cast<int>(std::ceil(static_cast<double>(plan.size()) / workers)), timeout,
              took / bound);
  std::printf("  probes one after the other (STCP, then HTTP) would be bound by %.2f s; ratio %.2f\n",
              with_http, took / with_http);
  return 0;
}

int run_ping(int count) {
  zek::sim::Simulator simulator;
  const std::string prefix = "127.0.191.";
  std::vector<std::string> ips;
  for (int i = 0; i < count; ++i) {
    zek::sim::DashConfig c;
    c.address = prefix + std::to_string(10 + i);
    std::string error;
    if (!simulator.add_dash(c, &error)) {
      std::fprintf(stderr, "simulated dash: %s\n", error.c_str());
      return 1;
    }
    ips.push_back(c.address);
  }
  auto engine = make_engine(prefix + "1");
  for (int run = 1; run <= 3; ++run) {
    const auto t0 = Clock::now();
    const auto answered = engine->quick_ping(ips);
    std::printf("quick ping run %d: %zu of %d answered in %.3f s (UDP window %.1f s)\n", run,
                answered.size(), count, seconds_since(t0), engine->timings().quick_ping_udp_min_s);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  char home[] = "/tmp/zek_bench_scan_XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("HOME", home, 1);
  zek::set_console_sink(std::make_shared<QuietSink>());
  const std::string mode = argc > 1 ? argv[1] : "scan";
  if (mode == "ping") return run_ping(argc > 2 ? std::atoi(argv[2]) : 10);
  return run_scan(argc > 2 ? argv[2] : "127.0.190.0/24", argc > 3 ? std::atoi(argv[3]) : 3);
}
