// Wall time of the engine's address scan and quick ping at the product's defaults.
//
//   ./build/bench/discovery/bench_scan scan [subnet=127.0.190.0/24] [dashes=3] [probes_in_flight]
//       full scan of the subnet (simulated UDP-answering dashes from .10 when the subnet is on
//       loopback) against its floor, UDP window + ceil(addresses / probes_in_flight) probe
//       timeouts, and against the old bound of 50 worker threads; with the most threads the
//       process had while sweeping and the CPU time it took
//   ./build/bench/discovery/bench_scan ping [count=10]
//       quick ping of `count` UDP-answering simulated dashes: time until it returns
//   ./build/bench/discovery/bench_scan mdns-outside [count=30]
//       full scan of an empty loopback /24 while `count` lap-timer mDNS responders answer from
//       addresses outside it, each with an HTTP port that takes the connection and never
//       answers: wall time and the HTTP requests sent outside the subnet
//   ./build/bench/discovery/bench_scan mdns-inside [count=30]
//       the same with the responders inside the subnet: their confirmations
//   ./build/bench/discovery/bench_scan sources [count=3000]
//       the heartbeat hears `count` new addresses without a Setup list (first sighting and
//       online, as the window and auto mode take them): wall time, configuration saves,
//       stored entries and peak RSS
//
// The engine's state goes to a fresh temporary HOME; ~/.zek is never touched.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>

#include "collect/device_inventory.h"
#include "collect/live_presence.h"
#include "engine/discovery/interfaces.h"
#include "engine/discovery/scan_plan.h"
#include "engine/mychron_downloader.h"
#include "collect/console_text.h"
#include "platform/ipv4.h"
#include "platform/tcp_socket.h"
#include "sim/mdns_responder.h"
#include "sim/simulator.h"
#include "unigo/http_opener.h"
#include "unigo/unigo_driver.h"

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

// The process's threads right now (Linux; 0 where it cannot tell).
int thread_count() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  int threads = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "Threads: %d", &threads) == 1) break;
  std::fclose(f);
  return threads;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int run_scan(const std::string& subnet, int dashes, int in_flight) {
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
  if (in_flight > 0) engine->config_set("probes_in_flight", in_flight);
  const double timeout = engine->setting(zek::Settings::scan_timeout);
  const int at_once = static_cast<int>(engine->setting(zek::Settings::probes_in_flight));
  const double udp = engine->timings().udp_sweep_window_s;
  const auto plan = zek::plan_scan_ips(subnet, std::nullopt, {}).first;
  // The floor for these rules: the UDP window, then every address's probes at once.
  const double rounds = std::ceil(static_cast<double>(plan.size()) / at_once);
  const double floor = udp + rounds * timeout;
  // The old bound: rounds of the worker pool the thread setting gave (50 at the defaults).
  const int workers = zek::scan_worker_count(50, plan.size());
  const double old_bound = udp + std::ceil(static_cast<double>(plan.size()) / workers) * timeout;

  // The process's threads, sampled while the sweep runs (the sampler itself not counted).
  std::atomic<bool> sweeping{true};
  std::atomic<int> most_threads{0};
  std::thread sampler([&] {
    while (sweeping) {
      most_threads = std::max(most_threads.load(), thread_count() - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  const auto found = engine->scan_network(std::nullopt, /*update_state=*/false);
  const double took = seconds_since(t0);
  const double cpu = cpu_seconds() - cpu0;
  sweeping = false;
  sampler.join();
  std::printf("scan %s: %zu addresses, %d at once, found %zu, %.2f s; floor %.2f s "
              "(UDP %.1f s + %.0f x %.1f s), ratio %.2f; old bound %.2f s (%d workers), "
              "ratio %.2f; threads at most %d; CPU %.3f s\n",
              subnet.c_str(), plan.size(), at_once, found.size(), took, floor, udp, rounds,
              timeout, took / floor, old_bound, workers, took / old_bound, most_threads.load(),
              cpu);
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

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

int run_mdns(int count, bool inside) {
  const std::string subnet = "127.0.194.0/24", local = "127.0.194.1";
  const std::string prefix = inside ? "127.0.194." : "127.0.195.";
  constexpr std::uint16_t http_port = 18080;
  std::vector<std::unique_ptr<zek::sim::SimMdnsResponder>> responders;
  std::vector<zek::platform::TcpListener> silent_http;  // never accepted: requests hang
  for (int i = 0; i < count; ++i) {
    const std::string ip = prefix + std::to_string(100 + i);
    auto listener = zek::platform::TcpListener::listen(ip, http_port, 64);
    if (!listener) {
      std::fprintf(stderr, "cannot listen on %s:%u\n", ip.c_str(), http_port);
      return 1;
    }
    silent_http.push_back(std::move(*listener));
    zek::sim::SimMdnsResponderConfig m;
    m.answer_ip = ip;
    m.interface_ip = "127.0.0.1";
    m.http_port = http_port;
    responders.push_back(std::make_unique<zek::sim::SimMdnsResponder>(m));
    if (!responders.back()->start()) {
      std::fprintf(stderr, "cannot start an mDNS responder (UDP 5353 on loopback)\n");
      return 1;
    }
  }
  auto engine = make_engine(local);
  engine->config_set("subnet", subnet);
  auto queries = std::make_shared<zek::NetworkQueries>(zek::NetworkQueries::system());
  queries->route_source = [local](const std::string&) { return std::optional<std::string>(local); };
  engine->set_network_queries(queries);
  std::mutex m;
  int confirmations = 0;
  auto inner = zek::unigo::opener_with_port(http_port);
  zek::MychronDownloader* e = engine.get();
  engine->set_unigo_driver(std::make_shared<const zek::unigo::UnigoDriver>(
      [&, inner, e](const std::string& url, double timeout_s) {
        if (url.find(prefix) != std::string::npos && timeout_s == e->timings().scan_mdns_confirm_s) {
          std::lock_guard lock(m);
          ++confirmations;
        }
        return inner(url, timeout_s);
      },
      engine->timings().unigo));

  const auto t0 = Clock::now();
  const auto found = engine->scan_network(std::nullopt, /*update_state=*/false);
  const double took = seconds_since(t0);
  std::size_t heard = 0;
  for (const auto& r : responders) heard += r->queries().empty() ? 0 : 1;
  std::printf("scan %s with %d mDNS answers from %s it (%zu responders heard the query): "
              "found %zu, %.2f s; %d mDNS confirmation request(s) to them\n",
              subnet.c_str(), count, inside ? "inside" : "outside", heard, found.size(), took,
              confirmations);
  return 0;
}

int run_sources(int count) {
  auto engine = make_engine("");
  zek::DeviceInventory inventory(*engine, nullptr);
  zek::LivePresence live(zek::LivePresence::Hooks{}, engine.get(), &inventory);
  const auto config = std::filesystem::path(std::getenv("HOME")) / ".zek" / "config.json";
  int saves = 0;
  std::filesystem::file_time_type last{};
  zek::DiscoveryRecord record;
  record.device_name = record.driver_name = "Kart";
  record.mac = "02:5A:45:4B:00:01";
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string ip = "10.3." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
    record.ip = ip;
    live.presence_event(zek::PresenceChange::first_seen, ip, record, true);
    live.presence_event(zek::PresenceChange::online, ip, record, true);
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(config, ec);
    if (!ec && written != last) {
      ++saves;
      last = written;
    }
  }
  const double took = seconds_since(t0);
  std::error_code ec;
  const auto size = std::filesystem::file_size(config, ec);
  std::printf("heartbeat heard %d new addresses: %.2f s, %d configuration save(s) seen, "
              "%zu dashes in memory, file %.1f KiB, peak RSS %.1f MiB\n",
              count, took, saves, engine->config_get("discovered_devices").size(),
              ec ? 0.0 : static_cast<double>(size) / 1024.0, peak_rss_mib());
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
  if (mode == "mdns-outside") return run_mdns(argc > 2 ? std::atoi(argv[2]) : 30, false);
  if (mode == "mdns-inside") return run_mdns(argc > 2 ? std::atoi(argv[2]) : 30, true);
  if (mode == "sources") return run_sources(argc > 2 ? std::atoi(argv[2]) : 3000);
  return run_scan(argc > 2 ? argv[2] : "127.0.190.0/24", argc > 3 ? std::atoi(argv[3]) : 3,
                  argc > 4 ? std::atoi(argv[4]) : 0);
}
