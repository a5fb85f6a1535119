/*
 * Binds the engine, network, collector, settings operations, auto mode and presence into one
 * object and runs the jobs that need several of them. Presence reaches auto mode and the collector
 * through callbacks; the network hands devices to the settings operations through a flusher that
 * the constructor sets and close removes. Setup name reads run on a short-lived pool under the
 * collector's per-dash locks. Exceptions from a name read, the setup scan or the diagnostic report
 * become a skipped dash, an empty result or an absent path.
 */
#include "collect/auto_stack.h"

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "collect/setup_flow.h"
#include "platform/thread_name.h"

#include "engine/mychron_downloader.h"

namespace zek {

namespace {

// The presence hooks reach the other parts through their public operations only.
LivePresence::Hooks presence_hooks(const std::shared_ptr<CollectorEvents>& events, AutoMode& autom,
                                   Collector& collector) {
  LivePresence::Hooks hooks;
  hooks.log = [events](const std::string& text) {
    if (events) events->log_line(text);
  };
  hooks.sidebar_changed = [events] {
    if (events) events->sidebar_changed();
  };
  // Auto mode and the collector are captured by reference, so both must outlive the hooks.
  hooks.has_auto_job = [&autom](const std::string& ip) { return autom.has_auto_job(ip); };
  hooks.owned_ips = [&collector] { return collector.owned_ips(); };
  hooks.arrived = [&autom](const std::string& ip) { autom.dash_arrived(ip); };
  return hooks;
}

}  // namespace

AutoStack::AutoStack(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
                     AutoMode::Options options)
    : engine_(engine),
      network_(engine),
      collector_(engine, network_, events),
      settings_(collector_, engine, network_, events),
      autom_(collector_, engine, network_, events, std::move(options)),
      presence_(presence_hooks(events, autom_, collector_), &engine, &collector_.inventory()) {
  network_.set_metadata_flusher(
      [this](const MychronDevice& device) { settings_.flush_pending_metadata(device); });
}

AutoStack::~AutoStack() { close(); }

void AutoStack::close() {
  if (closed_) return;
  closed_ = true;
  // The stop request must precede the join, which waits for the auto threads to end. The collector
  // closes after them because auto mode works through it.
  autom_.stop_auto();
  autom_.join();
  collector_.close();
  network_.set_metadata_flusher(nullptr);  // the settings operations go before the network
}

void AutoStack::fetch_setup_names(const std::vector<MychronDevice>& devices,
                                  const std::function<bool()>& cancelled,
                                  const std::function<void(const std::string& ip)>& busy,
                                  const std::function<void(const MychronDevice&)>& fetched) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (;;) {
      // The atomic index gives each list entry to one worker: with 3 devices, 0, 1 and 2 are
      // handed out and a worker that draws 3 returns.
      const std::size_t i = next.fetch_add(1);
      if (i >= devices.size() || cancelled()) return;
      MychronDevice device = devices[i];
      const std::string ip = device.ip;
      auto lock = collector_.device_lock(ip);
      // Trying the lock instead of waiting keeps one occupied dash from holding up a worker.
      std::unique_lock hold(*lock, std::try_to_lock);
      if (!hold.owns_lock() || engine_.is_busy(ip)) {
        busy(ip);
        continue;
      }
      try {
        network_.get_device_info_and_listing(device);
      } catch (const std::exception&) {
        continue;  // a failed fetch leaves the family name
      }
      // Released first, so the dash is free while `fetched` runs.
      hold.unlock();
      // A read without a good listing still counts if it brought a device or driver name that is
      // no placeholder.
      const bool learned = device.listing_ok || !is_placeholder(device.device_name) ||
                           !is_placeholder(device.driver_name);
      if (learned) fetched(device);
    }
  };
  const int n = name_fetch_workers(devices.size());
  std::vector<std::thread> pool;
  for (int k = 0; k < n; ++k)
    pool.emplace_back([worker, k] {
      platform::set_current_thread_name("setup-names-" + std::to_string(k));
      worker();
    });
  // The workers use this call's locals by reference, so they must end before it returns.
  for (auto& t : pool) t.join();
}

SurveyReport AutoStack::survey_network(
    const std::function<void(const std::string& step, StepState state,
                             const std::string& text)>& progress) {
  return engine_.survey_network(
      [&progress](const std::string& step, const std::string& state, const std::string& text) {
        if (progress) progress(step, step_state_from(state), text);
      });
}

std::optional<std::filesystem::path> AutoStack::write_survey_diagnostics(
    const SurveyReport& report) {
  try {
    if (engine_.conn_log())
      return write_diag_report(*engine_.conn_log(), report,
                               diagnostic_extra(engine_.config_snapshot()));
  } catch (const std::exception&) {
    // an unwritable file is simply not mentioned
  }
  return std::nullopt;
}

AutoStack::SetupScan AutoStack::scan_for_setup() {
  SetupScan scan;
  try {
    scan.found = engine_.scan_network();
    for (const auto& d : scan.found)
      if (auto record = engine_.registry().udp_identity(d.ip)) scan.udp[d.ip] = *record;
  } catch (const std::exception&) {
    // Drops partial results too: if an identity lookup throws after the scan, the found list is
    // emptied as well.
    scan = SetupScan{};
  }
  return scan;
}

}  // namespace zek
