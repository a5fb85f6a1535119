// Auto mode: start and stop, the scanner's cycles and the tier-2 sweep.

#include "collect/auto_mode.h"

#include <algorithm>
#include <cstdio>

#include "collect/auto_run.h"
#include "collect/collector.h"
#include "collect/log_labels.h"
#include "collect/scan_rules.h"
#include "collect/sidebar_entries.h"
#include "collect/team_ops.h"
#include "engine/mychron_downloader.h"
#include "platform/thread_name.h"

namespace zek {

namespace {

using Clock = std::chrono::steady_clock;
}  // namespace

AutoMode::AutoMode(Collector& collector, MychronDownloader& engine, DashNetwork& network,
                   std::shared_ptr<CollectorEvents> events)
    : AutoMode(collector, engine, network, std::move(events), Options{}) {}

AutoMode::AutoMode(Collector& collector, MychronDownloader& engine, DashNetwork& network,
                   std::shared_ptr<CollectorEvents> events, Options options)
    : collector_(collector),
      engine_(engine),
      net_(network),
      events_(events ? std::move(events) : std::make_shared<CollectorEvents>()),
      options_(options) {
  collector_.set_auto_wake([this] { wake(); });
}

// The wake callback goes first, so the collector no longer holds a pointer to this object; join
// then stops a run still going and waits for its threads, which use the members until they end.
AutoMode::~AutoMode() {
  collector_.set_auto_wake(nullptr);
  join();
}

void AutoMode::log(const std::string& text) { events_->log_line(text); }

// The newest run, or null before the first start. Stopping does not remove a run from runs_, so a
// non-null result does not mean that auto mode is on; that takes auto_mode_ or the run's stop
// event.
std::shared_ptr<AutoMode::Run> AutoMode::current() const {
  std::lock_guard lock(runs_mutex_);
  return runs_.empty() ? nullptr : runs_.back();
}

bool AutoMode::has_auto_job(const std::string& ip) const {
  std::lock_guard lock(downloading_mutex_);
  return downloading_ips_.count(ip) != 0;
}

std::optional<std::string> AutoMode::countdown_text() const { return _auto_countdown_update(); }

int AutoMode::cycle_count() const { return auto_cycle_count_.load(); }

std::set<std::string> AutoMode::queued_keys() const {
  std::lock_guard lock(queued_mutex_);
  return queued_keys_;
}

// ---- Buttons -----------------------------------------------------------------------------

void AutoMode::toggle_auto() {
  if (auto_mode_) {
    stop_auto();
  } else {
    start_auto(false);
  }
}

void AutoMode::toggle_auto_scan() {
  if (auto_mode_) {
    stop_auto();
  } else {
    start_auto(true);
  }
}

// Only the downloading mode is refused while the collector is busy; Auto Scan may start beside a
// running operation. With auto mode already on there is nothing to refuse, and start_auto returns
// on its own check.
std::optional<Refusal> AutoMode::start_refusal(bool scan_only) const {
  if (scan_only || auto_mode_ || !collector_.is_running()) return std::nullopt;
  return Refusal{"Busy",
                 "A scan or download is running. Start Auto Mode once it has finished.",
                 "warning"};
}

void AutoMode::start_auto(bool scan_only) {
  if (auto_mode_ || start_refusal(scan_only)) return;
  auto run = std::make_shared<Run>(scan_only, options_.queue_capacity);
  auto_mode_ = true;
  auto_scan_only_ = scan_only;
  collector_.auto_started(scan_only);
  {
    std::lock_guard lock(queued_mutex_);
    // Sessions that a stopped downloader dropped while they waited did not have their keys
    // released; left here, they would be skipped as already queued in the new run.
    queued_keys_.clear();
  }
  if (scan_only) {
    log("\u25CE Auto Scan started \u2014 listing new sessions, not downloading. Select rows and "
        "press Download Selected (or Download All).");
  } else {
    events_->buttons_busy(true);
  }
  {
    std::lock_guard lock(runs_mutex_);
    // The run is listed before its threads start, because code on those threads finds it through
    // current(), for instance _auto_countdown_update at the end of a cycle.
    runs_.push_back(run);
  }
  run->scanner = std::thread([this, run] {
    platform::set_current_thread_name("AutoScanner");
    _auto_scanner_loop(run);
  });
  if (!scan_only && options_.start_downloader) {
    run->downloader = std::thread([this, run] {
      platform::set_current_thread_name("AutoDownloader");
      _auto_downloader_loop(run);
    });
  }
}

void AutoMode::_signal_auto_stop() {
  auto run = current();
  if (!run) return;
  // stop is set before the wake-ups, so whichever thread they rouse finds it set: wake ends the
  // scanner's countdown, cancel_scan cuts a scan short, and the end entry releases a downloader
  // waiting on the queue.
  run->stop.set();
  run->wake.set();
  net_.cancel_scan();
  run->queue.put_end();
  // Taken and released so that a waiter between its check and its sleep cannot miss this.
  { std::lock_guard lock(runs_mutex_); }
  runs_cv_.notify_all();
  { std::lock_guard lock(queued_mutex_); }
  queued_cv_.notify_all();
}

void AutoMode::stop_auto() {
  if (!auto_mode_) return;
  const bool scan_only = auto_scan_only_;
  // Only a stop that cuts a listing or a transfer short interrupts a connection; one
  // between cycles, during the countdown, ends nothing.
  bool interrupted = false;
  if (auto run = current()) interrupted = run->scan_in_progress || run->download_in_progress;
  {
    std::lock_guard lock(downloading_mutex_);
    interrupted = interrupted || !downloading_ips_.empty();
  }
  // Cleared ahead of the signal: _auto_update_combined_status returns at once when auto mode is
  // off, so a thread that gets there from now on leaves the Ready status below alone.
  auto_mode_ = false;
  auto_scan_only_ = false;
  _signal_auto_stop();
  log(scan_only     ? "Auto Scan stopped."
      : interrupted ? "Auto mode stopped \u2014 connections interrupted."
                    : "Auto mode stopped.");
  events_->status("Ready", palette::TEXT_SECONDARY);
  events_->status_dot(palette::TEXT_MUTED, false);
  collector_.auto_stopped(scan_only);
}

void AutoMode::wake() {
  // Pressed during a cycle, the event stays set until _auto_wait_next_cycle, so that cycle's
  // countdown ends at once instead of the press being lost.
  if (auto run = current(); run && auto_mode_) run->wake.set();
}

// Lists a dash that came back during the countdown without waiting for the next cycle. The checks
// run from cheap flags to the Setup list, ownership and the team, and the listing itself gets its
// own thread, so the caller is not held up by it.
void AutoMode::dash_arrived(const std::string& ip) {
  auto run = current();
  if (!run || !auto_mode_ || run->stop.is_set()) return;
  // A cycle that is scanning, or the first one still to finish, lists the dash anyway.
  if (run->scan_in_progress || run->cycles_finished.load() == 0) return;
  auto config = engine_.config_snapshot();
  if (!contains(setup_addresses(config), ip)) return;  // only the team's own dashes
  if (filter_owned({ip}, collector_.owned_ips()).empty()) return;
  if (team_leaves_alone(engine_, ip)) return;  // another laptop of the team took it over
  {
    std::lock_guard lock(arrivals_mutex_);
    if (!arrivals_.insert(ip).second) return;  // the arrival before is still being listed
  }
  const Json setup = Settings::get(config, Settings::setup_devices);
  auto devices = build_cycle_devices({ip}, engine_.registry().kinds(), setup);
  std::thread arrival([this, run, device = devices.front()] {
    platform::set_current_thread_name("AutoArrival");
    try {
      log("[" + listing_label(device) + " / " + device.ip +
          "] Back online \u2014 listing it now instead of at the next cycle.");
      // The dash's lock orders this listing after any other conversation with the dash; the
      // queue's keys keep a session from being queued twice.
      int queued = 0;
      _fetch_and_enqueue(*run, device, arrival_cycle_lock_, queued);
    } catch (const std::exception& e) {
      log(std::string("Auto: error loading device: ") + e.what());
    }
    // Outside the try, so the address leaves the set after a failed listing too; otherwise each
    // later arrival of this dash would be turned away above.
    std::lock_guard lock(arrivals_mutex_);
    arrivals_.erase(device.ip);
  });
  std::lock_guard lock(run->sweeps_mutex);
  run->sweeps.push_back(std::move(arrival));
}

void AutoMode::join() {
  std::vector<std::shared_ptr<Run>> all;
  {
    std::lock_guard lock(runs_mutex_);
    // Copied so that runs_mutex_ is free during the joins: a scanner that is just finishing a
    // cycle needs it in finish_cycle, and waiting for that thread with the mutex held would
    // deadlock.
    all = runs_;
  }
  if (auto_mode_) stop_auto();
  for (auto& run : all) {
    run->stop.set();
    run->wake.set();
    run->queue.put_end();
  }
  for (auto& run : all) run->join_all();
}

// Waits until this run has finished n cycles, counted from its own start. A stop ends the wait
// early, and the count is then tested again: with n = 2 and a stop after one cycle the result is
// false. It is false as well without a run or on a timeout.
bool AutoMode::wait_cycles(int n, double timeout_s) {
  auto run = current();
  if (!run) return false;
  std::unique_lock lock(runs_mutex_);
  return runs_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] {
    return run->cycles_finished.load() >= n || run->stop.is_set();
  }) && run->cycles_finished.load() >= n;
}

// A key stays in queued_keys_ from queueing until _download_one ends, so an empty set means that
// nothing is waiting or in transfer, whether the sessions were saved or failed. A stopped run
// gives false even with no keys left.
bool AutoMode::wait_drained(double timeout_s) {
  auto run = current();
  std::unique_lock lock(queued_mutex_);
  queued_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                      [&] { return queued_keys_.empty() || (run && run->stop.is_set()); });
  return queued_keys_.empty() && !(run && run->stop.is_set());
}

// ---- Status --------------------------------------------------------------------------------

AutoStatus AutoMode::combined_status() const {
  auto run = current();
  if (!run) return {};
  return auto_combined_status(run->scan_only, run->scan_in_progress, run->download_in_progress,
                              static_cast<int>(run->queue.size()));
}

void AutoMode::_auto_update_combined_status(const Run& run) {
  if (!auto_mode_) return;
  auto s = auto_combined_status(run.scan_only, run.scan_in_progress, run.download_in_progress,
                                static_cast<int>(run.queue.size()));
  events_->status(s.text, s.color);
  events_->status_dot(s.color, s.pulse);
}

std::optional<std::string> AutoMode::_auto_countdown_update() const {
  auto run = current();
  if (!run || !auto_mode_ || run->scan_in_progress) return std::nullopt;
  std::chrono::system_clock::time_point next;
  std::string note;
  {
    std::lock_guard lock(runs_mutex_);
    next = run->next_time;
    note = run->cycle_note;
  }
  double remaining = std::chrono::duration<double>(next - std::chrono::system_clock::now()).count();
  return auto_countdown_text(run->scan_only, remaining, run->download_in_progress,
                             static_cast<int>(run->queue.size()), note);
}

// ---- Scanner -------------------------------------------------------------------------------

void AutoMode::_auto_wait_next_cycle(Run& run, double seconds) {
  run.wake.wait_for(seconds);
  // One press gives one early cycle: the press is used up here.
  if (!run.stop.is_set()) run.wake.clear();
}

// The cycle is over: the countdown starts and the scanner waits for the next one.
void AutoMode::finish_cycle(Run& run, double interval_s) {
  {
    std::lock_guard lock(runs_mutex_);
    run.next_time = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(interval_s));
    // Raised under the mutex that wait_cycles holds while testing the count, so the notification
    // cannot fall between its test and its sleep.
    run.cycles_finished += 1;
  }
  runs_cv_.notify_all();
  // The callers have cleared scan_in_progress by now; with it set, _auto_countdown_update gives no
  // text and the countdown would not be shown here.
  if (auto text = _auto_countdown_update()) events_->stats_text(*text);
  _auto_wait_next_cycle(run, interval_s);
}

UsableInterval AutoMode::cycle_interval() const {
  return usable_auto_interval(
      options_.interval_minutes.value_or(engine_.setting(Settings::auto_interval)));
}

// Each pass builds the cycle's address list, finds the dashes that answer, lists them in parallel,
// queues what is new and then sleeps until the next cycle.
void AutoMode::_auto_scanner_loop(const std::shared_ptr<Run>& run_ptr) {
  Run& run = *run_ptr;
  try {
    while (!run.stop.is_set()) {
      const UsableInterval interval = cycle_interval();
      const std::string& interval_warning = interval.warning;
      Cycle cycle;
      cycle.interval_s = interval.minutes * 60.0;
      // start_auto does not reset this counter: a restarted run goes on numbering, and the notes
      // tied to cycle 1 are not logged again.
      cycle.number = ++auto_cycle_count_;
      run.scan_in_progress = true;
      _auto_update_combined_status(run);
      events_->status_dot(palette::WARNING, true);
      auto config = engine_.config_snapshot();
      cycle.setup_ips = setup_addresses(config);
      cycle.owned = collector_.owned_ips();
      if (cycle.number == 1) _log_first_cycle_notes(interval_warning, cycle.owned);

      // Taken before the team's dashes are removed. If team_cycle names both of two Setup dashes,
      // setup_ips ends up empty, yet the cycle still takes the Setup path instead of sweeping the
      // whole subnet.
      const bool with_setup = !cycle.setup_ips.empty();
      // With a team folder: the team is read and this laptop's heartbeat renewed; a dash
      // another laptop took over is left alone (two laptops on one dash can wedge it).
      for (const auto& ip : team_cycle(engine_, [this](const std::string& t) { log(t); }))
        std::erase(cycle.setup_ips, ip);
      std::vector<MychronDevice> devices;
      const CycleNext next = with_setup
                                 ? _setup_cycle_devices(run_ptr, cycle, std::move(config), devices)
                                 : _subnet_cycle_devices(run, cycle, devices);
      if (next == CycleNext::stop) break;
      // done means the step has already run finish_cycle, countdown included, so going on here
      // does not wait a second time.
      if (next == CycleNext::done) continue;

      const int cycle_queued = _fetch_cycle_devices(run, devices);
      events_->rebuild_table();
      run.scan_in_progress = false;
      if (cycle_queued > 0) {
        log("[Cycle #" + std::to_string(cycle.number) + "] Queued " +
            std::to_string(cycle_queued) + " new session(s) for download");
      } else {
        log("Auto: nothing new across " + std::to_string(devices.size()) + " device(s).");
      }
      {
        // The status bar shows the countdown until the next cycle: a cycle that took nothing
        // says so there too, or the log line would be overwritten at once. Auto Scan never
        // takes anything, and its rows already read "not saved".
        std::lock_guard lock(runs_mutex_);
        run.cycle_note = cycle_queued == 0 && !run.scan_only
                             ? "nothing new across " + std::to_string(devices.size()) + " device(s)"
                             : std::string();
      }
      _auto_update_combined_status(run);
      if (run.stop.is_set()) break;
      // Only with Setup: a cycle without it has just scanned the subnet itself. The sweep runs on
      // its own thread beside the countdown, and the Setup addresses are passed along as the ones
      // not to report.
      if (with_setup) _tier2_background_sweep(run_ptr, cycle.setup_ips, cycle.number);
      finish_cycle(run, cycle.interval_s);
    }
  } catch (const std::exception& e) {
    log(std::string("Auto scanner error: ") + e.what());
    events_->status(std::string("Auto scanner error: ") + e.what(), palette::ERR);
  }
  // Reached on a stop and after an exception alike, so that the status no longer reports a scan;
  // the notification lets wait_cycles look at the stop event again.
  run.scan_in_progress = false;
  runs_cv_.notify_all();
}

// The first cycle says what this laptop scans and what may keep a dash from being found.
void AutoMode::_log_first_cycle_notes(const std::string& interval_warning,
                                      const std::vector<std::string>& owned) {
  if (!interval_warning.empty()) log(interval_warning);
  if (!owned.empty()) {
    auto explicit_owned = engine_.setting(Settings::owned_ips);
    const bool from_setting = explicit_owned.is_array() && !explicit_owned.empty();
    log("\U0001F512 Network partition ON \u2014 this laptop only scans " +
        std::to_string(owned.size()) + " owned dash(es): " + zek::join(owned, ", "));
    log(std::string("   (from ") + (from_setting ? "owned_ips setting" : "your Setup devices") +
        ". To switch dashes between races, re-run Setup; to scan everything, clear the "
        "owned_ips field in Settings.)");
  } else {
    log("\U0001F310 No Setup configured \u2014 scanning the full subnet. Run Router "
        "recognition setup to restrict this laptop to your own dashes (recommended when "
        "another laptop is on the network).");
  }
  if (net_.is_race_studio_running()) {
    log("\u26A0 Race Studio 3 is running \u2014 a dash selected there is busy and will not "
        "be found.");
  }
}

// The Setup dashes of this cycle: pinged, followed to a new address when silent, shown on
// their chips. A cycle in which none answers ends here.
AutoMode::CycleNext AutoMode::_setup_cycle_devices(const std::shared_ptr<Run>& run_ptr,
                                                   Cycle& cycle, nlohmann::ordered_json config,
                                                   std::vector<MychronDevice>& devices) {
  Run& run = *run_ptr;
  log("\u2501\u2501\u2501 Auto cycle #" + std::to_string(cycle.number) + " \u2014 quick ping (" +
      std::to_string(cycle.setup_ips.size()) + " devices)\u2026 \u2501\u2501\u2501");
  std::set<std::string> arriving;
  auto responding = _ping_setup_dashes(cycle, arriving);
  if (run.stop.is_set()) return CycleNext::stop;
  collector_.inventory().sync_names_from_udp();
  if (_rescue_silent_setup_dashes(cycle.setup_ips, responding)) {
    config = engine_.config_snapshot();
    cycle.setup_ips = setup_addresses(config);
  }
  const Json setup = Settings::get(config, Settings::setup_devices);
  const std::vector<MychronDevice> chips = setup_chips(setup, responding);
  std::vector<std::string> unreachable;
  for (const auto& chip : chips)
    if (!chip.connected) unreachable.push_back(listing_label(chip));
  collector_.report_device_chips(chips);
  if (!unreachable.empty()) log("  On track / unreachable: " + zek::join(unreachable, ", "));
  log("  " + std::to_string(responding.size()) + " of " + std::to_string(cycle.setup_ips.size()) +
      " devices responding");
  if (responding.empty()) {
    log("[Cycle #" + std::to_string(cycle.number) + "] No setup devices responding.");
    // Cleared before finish_cycle so that the countdown can be shown. The sweep still runs: silent
    // Setup dashes do not rule out an unknown one on the network.
    run.scan_in_progress = false;
    _auto_update_combined_status(run);
    _tier2_background_sweep(run_ptr, cycle.setup_ips, cycle.number);
    finish_cycle(run, cycle.interval_s);
    return CycleNext::done;
  }
  devices = build_cycle_devices(responding, engine_.registry().kinds(), setup);
  // A dash being listed by dash_arrived counts as responding in the chips and the log but is not
  // fetched twice: with A, B and C responding and C arriving, the log says 3 and only A and B are
  // returned.
  std::erase_if(devices, [&](const MychronDevice& d) { return arriving.count(d.ip) != 0; });
  return CycleNext::fetch;
}

// The owned Setup dashes that answer a ping, and those whose arrival listing runs now
// (`arriving`): such a dash answered the heartbeat a moment ago; it is busy rather than
// away, and its arrival lists it.
std::vector<std::string> AutoMode::_ping_setup_dashes(const Cycle& cycle,
                                                      std::set<std::string>& arriving) {
  auto responding = net_.quick_ping(filter_owned(cycle.setup_ips, cycle.owned),
                                    engine_.timings().auto_ping_timeout_s);
  {
    // Read after the ping, so an arrival listing that began while the ping was running is counted
    // as well.
    std::lock_guard lock(arrivals_mutex_);
    arriving = arrivals_;
  }
  for (const auto& ip : arriving)
    if (contains(cycle.setup_ips, ip) && !contains(responding, ip)) responding.push_back(ip);
  return responding;
}

// Silent Setup dashes may have moved: the rescue sweep's finds join `responding`. True when
// it found any (the Setup list then holds their new addresses).
bool AutoMode::_rescue_silent_setup_dashes(const std::vector<std::string>& setup_ips,
                                           std::vector<std::string>& responding) {
  std::vector<std::string> missing;
  for (const auto& ip : setup_ips) {
    if (!contains(responding, ip)) missing.push_back(ip);
  }
  if (missing.empty()) return false;
  auto rescued = collector_.rescue_missing_setup_devices(missing);
  for (const auto& ip : rescued) {
    if (!contains(responding, ip)) responding.push_back(ip);
  }
  return !rescued.empty();
}

// Without Setup the cycle sweeps the subnet; a cycle that finds nothing ends here.
AutoMode::CycleNext AutoMode::_subnet_cycle_devices(Run& run, const Cycle& cycle,
                                                    std::vector<MychronDevice>& devices) {
  log("\u2501\u2501\u2501 Auto cycle #" + std::to_string(cycle.number) +
      " \u2014 full subnet scan (no setup)\u2026 \u2501\u2501\u2501");
  devices = net_.scan_network(collector_.subnet_for_scan(), false, cycle.owned, false);
  if (run.stop.is_set()) return CycleNext::stop;
  // The first scan was narrowed to the owned dashes. When it finds none, the wider sweep is tried;
  // without an owned list there was nothing to widen.
  if (devices.empty() && !cycle.owned.empty()) {
    devices = collector_.fallback_unrestricted_sweep();
    if (run.stop.is_set()) return CycleNext::stop;
  }
  collector_.report_device_chips(devices);
  log("  " + std::to_string(devices.size()) + " device(s) found");
  if (devices.empty()) {
    if (cycle.number == 1) collector_.report_zero_found(net_.is_race_studio_running());
    run.scan_in_progress = false;
    _auto_update_combined_status(run);
    finish_cycle(run, cycle.interval_s);
    return CycleNext::done;
  }
  return CycleNext::fetch;
}

// Every dash of the cycle at once, one thread each; the sessions queued across them.
int AutoMode::_fetch_cycle_devices(Run& run, const std::vector<MychronDevice>& devices) {
  std::mutex cycle_lock;
  int cycle_queued = 0;
  std::vector<std::thread> fetchers;
  for (const auto& device : devices) {
    // device is copied because the listing writes to it. The lock and the count are captured by
    // reference, which holds only because every thread is joined before this method returns.
    fetchers.emplace_back([this, &run, device, &cycle_lock, &cycle_queued] {
      try {
        _fetch_and_enqueue(run, device, cycle_lock, cycle_queued);
      } catch (const std::exception& e) {
        log(std::string("Auto: error loading device: ") + e.what());
      }
    });
  }
  for (auto& t : fetchers) t.join();
  return cycle_queued;
}

// Takes one dash from listing to queue, for a cycle's fetchers and for dash_arrived. device is a
// copy that the listing fills in; cycle_lock guards cycle_queued and is held only while the
// sessions are entered, not during the slow talk with the dash.
void AutoMode::_fetch_and_enqueue(Run& run, MychronDevice device, std::mutex& cycle_lock,
                                  int& cycle_queued) {
  if (run.stop.is_set()) return;
  const std::string ip = device.ip;
  const auto start = Clock::now();
  events_->chip_status(ip, ChipStatus::fetching);
  std::optional<std::vector<SessionInfo>> listed = _auto_list_dash(run, device);
  if (!listed) return;
  const std::vector<SessionInfo>& sessions = *listed;
  if (device.listing_ok) {
    std::lock_guard lock(wedged_mutex_);
    // erase returns 1 only if the dash was marked, so the recovery is reported once, by the first
    // good listing, and not after every one.
    if (wedged_.erase(ip)) events_->device_recovered(ip);
  }
  if (collector_.inventory().promote_setup_record(device)) {
    log("[" + ip + "] Updated setup label: " + or_question(device.driver_name) + " / " +
        or_question(device.device_name));
  }
  // start was taken before _auto_list_dash waited for the dash's lock, so the time includes that
  // wait and not only the dash's own answer.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  events_->chip_status(ip,
                       elapsed > engine_.timings().slow_fetch_s ? ChipStatus::slow : ChipStatus::ok);
  const std::string label = listing_label(device);
  if (sessions.empty()) {
    log("[" + ip + "] WARNING: 0 sessions \u2014 " +
        (device.last_error.empty() ? std::string("no sessions returned") : device.last_error));
    return;
  }
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", elapsed);
  log("[" + label + " / " + ip + "] " + std::to_string(sessions.size()) + " session(s) in " + secs +
      "s");

  const bool hide_empty = engine_.setting(Settings::hide_empty_sessions);
  // Each queue entry carries its device. With the sessions left in, a dash with 40 new sessions
  // would put its whole list into 40 entries.
  MychronDevice bare = device;
  bare.sessions.clear();
  AutoListingCounts counts;
  {
    std::lock_guard hold(cycle_lock);
    counts = _auto_queue_listed(run, bare, sessions, label, hide_empty);
    cycle_queued += counts.queued;
  }
  log(_auto_listing_line(label, counts));
  events_->rebuild_table();
}

// The listing under the dash's lock, and a queued edit written right after a good one (the
// dash is ours anyway). Absent when the run stopped or the listing raised.
std::optional<std::vector<SessionInfo>> AutoMode::_auto_list_dash(Run& run,
                                                                  MychronDevice& device) {
  const std::string& ip = device.ip;
  auto lock = collector_.device_lock(ip);
  std::lock_guard hold(*lock);
  // Looked at again because the wait for the lock may have lasted as long as a transfer with this
  // dash.
  if (run.stop.is_set()) return std::nullopt;
  std::vector<SessionInfo> sessions;
  try {
    sessions = net_.get_device_info_and_listing(device);
  } catch (const std::exception& e) {
    log("[" + ip + "] ERROR during fetch: " + e.what());
    events_->chip_status(ip, ChipStatus::timeout);
    return std::nullopt;
  }
  if (device.listing_ok) net_.flush_pending_metadata(device);
  return sessions;
}

// One dash's line of the cycle: what its listing added, skipped and queued.
std::string AutoMode::_auto_listing_line(const std::string& label, const AutoListingCounts& c) {
  // Zero counts are left out apart from the first: 3 new, 2 downloaded and 1 queued give "3 new to
  // list | 2 already downloaded | 1 queued for download" after the label.
  std::string line = "  [" + label + "] " + std::to_string(c.new_to_list) + " new to list";
  if (c.already_downloaded)
    line += " | " + std::to_string(c.already_downloaded) + " already downloaded";
  if (c.already_queued) line += " | " + std::to_string(c.already_queued) + " already queued";
  if (c.queued) line += " | " + std::to_string(c.queued) + " queued for download";
  if (c.found) line += " | " + std::to_string(c.found) + " new \u2014 not downloaded";
  return line;
}

// Runs with the cycle lock held: adds the listed sessions to the model and queues (or, in
// Auto Scan, marks) the new ones; a full queue defers the rest to the next scan.
AutoMode::AutoListingCounts AutoMode::_auto_queue_listed(Run& run, const MychronDevice& bare,
                                                         const std::vector<SessionInfo>& sessions,
                                                         const std::string& label,
                                                         bool hide_empty) {
  const std::string& ip = bare.ip;
  AutoListingCounts counts;
  for (const auto& s : sessions) {
    const std::string key = row_key(ip, s.filename);
    if (collector_.add_listed_session(bare, s)) ++counts.new_to_list;
    // A session without a best time, given as empty or "0", is in the model by now, but with
    // hide_empty on it is neither queued nor marked as found and shows up only in new_to_list.
    if (hide_empty && (s.best_time.empty() || s.best_time == "0")) continue;
    const bool downloaded = engine_.is_downloaded(ip, s);
    std::string action;
    bool was_queued = false;
    {
      // Test and insert happen under one lock, as a cycle and an arrival may handle the same dash.
      // The key goes in before try_put: a downloader quick enough to finish first would otherwise
      // release a key not yet there, and the late insert would block the session for the rest of
      // the run.
      std::lock_guard lock(queued_mutex_);
      was_queued = queued_keys_.count(key) != 0;
      action = auto_cycle_action(run.scan_only, downloaded, was_queued);
      if (action == AUTO_QUEUE) queued_keys_.insert(key);
    }
    if (action == AUTO_SKIP) {
      ++(downloaded ? counts.already_downloaded : counts.already_queued);
    } else if (action == AUTO_FOUND) {
      ++counts.found;
      collector_.update_row(RowUpdate{.ip = ip, .filename = s.filename, .status = RowState::found});
    } else if (run.queue.try_put(AutoEntry{bare, s, false})) {
      ++counts.queued;
    } else {
      // The key goes back, or later cycles would take the session for queued. With one free place
      // and three new sessions, the first is queued, this branch meets the second, and the third
      // is not even added to the list until a later listing.
      release_key(key);
      log("  [" + label +
          "] download queue full \u2014 deferring remaining sessions to next "
          "scan");
      break;
    }
  }
  return counts;
}

void AutoMode::_tier2_background_sweep(const std::shared_ptr<Run>& run,
                                       std::vector<std::string> exclude, int cycle) {
  // The thread owns what it needs: run is shared, so it outlives the cycle, and the exclude list
  // and the number are its own copies, as the scanner's Cycle is gone by the next pass.
  std::thread sweep([this, run, exclude = std::move(exclude), cycle] {
    platform::set_current_thread_name("Tier2Sweep");
    try {
      if (run->stop.is_set()) return;
      if (engine_.any_busy()) {
        log("[Cycle #" + std::to_string(cycle) +
            "] Skipping discovery sweep \u2014 a transfer or listing is in progress (protecting "
            "the active dash).");
        return;
      }
      auto found =
          net_.scan_network(collector_.subnet_for_scan(), false, collector_.owned_ips(), true);
      if (run->stop.is_set()) return;
      for (auto& device : found) {
        if (contains(exclude, device.ip)) continue;
        if (run->stop.is_set()) return;
        // A dash whose listing fails is still announced, with whatever is known of it.
        try {
          net_.get_device_info_and_listing(device);  // only for its names
        } catch (const std::exception&) {
        }
        log("[Cycle #" + std::to_string(cycle) + "] New device found: " + listing_label(device) +
            " (" + device.ip + ")");
        device.sessions.clear();
        events_->new_device_notice(device);
      }
    } catch (const std::exception& e) {
      log(std::string("Tier 2 sweep error: ") + e.what());
    }
  });
  // Kept with the run rather than left to go out of scope; a std::thread destroyed while still
  // joinable would terminate the process.
  std::lock_guard lock(run->sweeps_mutex);
  run->sweeps.push_back(std::move(sweep));
}

}  // namespace zek
