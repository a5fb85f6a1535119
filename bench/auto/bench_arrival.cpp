// Collect on arrival: how soon after the heartbeat hears a Setup dash come back (from the
// track, after a power cycle) its first new session starts transferring, while auto mode
// waits for its next cycle. Without the arrival rule that wait is the cycle interval.
//
//   ./build/bench/auto/bench_arrival [rounds=5] [sessions_on_dash=20]
//
// The dash is simulated over loopback with the product's own timings; each round records a
// new session on it, reports the dash offline then online (as the heartbeat does), and
// times the online event to the first byte request of the new session.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "collect/auto_stack.h"
#include "engine/mychron_downloader.h"
#include "collect/console_text.h"
#include "sim/simulator.h"
#include "tests/support/temp_home.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

class QuietSink : public zek::ConsoleSink {
 public:
  void write(std::string_view) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int sessions = argc > 2 ? std::atoi(argv[2]) : 20;
  zek::set_console_sink(std::make_shared<QuietSink>());
  zek::test::TempHome home;
  zek::test::TempDir out;

  zek::sim::Simulator simulator;
  zek::sim::DashConfig c;
  c.address = "127.0.48.10";
  c.sessions = zek::sim::make_sessions(sessions, 200000, 1);
  std::string error;
  zek::sim::SimDash* dash = simulator.add_dash(c, &error);
  if (!dash) {
    std::fprintf(stderr, "cannot start the simulated dash: %s\n", error.c_str());
    return 1;
  }
  zek::MychronDownloaderOptions options;
  options.output_dir = out.path();
  zek::MychronDownloader engine(options);
  engine.config_set("setup_devices", zek::Json::array({{{"ip", c.address}}}));
  engine.config_set("auto_interval", 5.0);
  engine.config_set("enable_mdns_discovery", false);
  auto events = std::make_shared<zek::CollectorEvents>();
  zek::AutoStack stack(engine, events);
  stack.start_auto(false);
  if (!stack.wait_cycles(1, 120) || !stack.wait_drained(300)) {
    std::fprintf(stderr, "the first cycle did not drain\n");
    return 1;
  }
  std::printf("cycle interval (the wait without the arrival rule): 300 s\n");
  double worst = 0, sum = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto before = dash->record().download_requests.size();
    dash->record_session(zek::sim::SessionSpec{});
    stack.presence_event(zek::PresenceChange::offline, c.address, zek::DiscoveryRecord{},
                                  false);
    const auto t0 = Clock::now();
    stack.presence_event(zek::PresenceChange::online, c.address, zek::DiscoveryRecord{},
                                  true);
    if (!dash->wait_until([&](const zek::sim::DashRecord& r) {
          return r.download_requests.size() > before;
        }, 60s)) {
      std::fprintf(stderr, "round %d: no transfer within 60 s\n", i + 1);
      return 1;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("round %d: online event to first transfer start %.2f s\n", i + 1, s);
    worst = std::max(worst, s);
    sum += s;
    stack.wait_drained(120);
  }
  std::printf("arrival to first transfer: mean %.2f s, worst %.2f s (goal <= 3 s)\n",
              sum / rounds, worst);
  stack.close();
  return 0;
}
