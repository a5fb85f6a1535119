// The manual scan: the full scan of the bottom bar's button and the single-dash scan of
// the device menu.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "collect/collector.h"
#include "collect/log_labels.h"
#include "collect/sidebar_entries.h"
#include "collect/team_ops.h"
#include "engine/mychron_downloader.h"
#include "engine/store/setup_device.h"

namespace zek {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string one_decimal(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}
}  // namespace

// ---- Scan button -----------------------------------------------------------------------------

void Collector::scan() {
  if (auto_mode_) {
    // Waking the auto scanner is auto mode's part; it keeps its queue and transfers.
    log("\u21BA Restarting auto scan now (downloads keep running)\u2026");
    std::function<void()> wake;
    {
      std::lock_guard lock(state_mutex_);
      wake = auto_wake_;
    }
    if (wake) wake();
    return;
  }
  if (begin_operation()) {
    start_scan_with_flag();
    return;
  }
  // A manual operation runs: cut its sweep short and start afresh once it has ended.
  net_.cancel_scan();
  status("Restarting scan\u2026", palette::WARNING);
  const auto delay = std::chrono::duration<double>(engine_.timings().restart_scan_delay_s);
  spawn("ScanRestart", [this, delay] {
    {
      std::unique_lock lock(state_mutex_);
      if (state_cv_.wait_for(lock, delay, [&] { return closing_.load(); })) return;
    }
    _start_fresh_scan();
  });
}

void Collector::_start_fresh_scan() {
  {
    std::unique_lock lock(state_mutex_);
    state_cv_.wait(lock, [&] { return !is_running_ || closing_; });
    // Stop pressed after the restart was asked for ends the restart too.
    if (closing_ || stop_requested_) return;
    is_running_ = true;
    manual_running_ = true;
    cancel_.clear();
  }
  start_scan_with_flag();
}

void Collector::start_scan_with_flag() {
  events_->buttons_busy(true);
  _keep_model_for_scan();
  events_->table_cleared();
  model_.clear();
  {
    std::lock_guard lock(counters_mutex_);
    counters_.downloaded_count = 0;
    counters_.total_files = 0;
    counters_.downloaded_bytes = 0;
    counters_.saved_count = 0;
    counters_.saved_bytes = 0;
    counters_.total_bytes = 0;
  }
  spawn("ManualScan", [this] { _scan_worker(); });
}

// ---- Full scan -------------------------------------------------------------------------------

void Collector::_keep_model_for_scan() {
  ScanRestore kept;
  kept.model = model_.snapshot();
  {
    std::lock_guard lock(counters_mutex_);
    kept.total_files = counters_.total_files;
    kept.total_bytes = counters_.total_bytes;
  }
  std::lock_guard lock(state_mutex_);
  if (!scan_restore_) scan_restore_ = std::move(kept);
}

void Collector::_restore_model_after_stopped_scan() {
  std::optional<ScanRestore> kept;
  {
    std::lock_guard lock(state_mutex_);
    kept.swap(scan_restore_);
  }
  if (!kept) return;
  model_.clear();
  for (const auto& [key, e] : kept->model) {
    (void)key;
    model_.add(e.device, e.session);
  }
  std::lock_guard lock(counters_mutex_);
  counters_.total_files = kept->total_files;
  counters_.total_bytes = kept->total_bytes;
}

void Collector::_scan_worker() {
  // The previous scan's background sweep may still be probing these very dashes: a ping
  // beside its probe is a second connection, which a dash can answer by hanging.
  end_background_sweeps();
  _keep_model_for_scan();
  {
    std::lock_guard lock(state_mutex_);
    scan_devices_.clear();
  }
  {
    std::lock_guard lock(counters_mutex_);
    counters_.scan_in_progress = true;
  }
  try {
    status("Scanning network...", palette::ACCENT);
    dot(palette::WARNING, true);
    // With a team folder: the team is read and this laptop's heartbeat renewed.
    (void)team_cycle(engine_, [this](const std::string& t) { log(t); });
    const bool rs3 = net_.is_race_studio_running();
    if (rs3) {
      log("\u26A0 Race Studio 3 is running \u2014 a dash selected there is busy and will not "
          "be found.");
    }
    auto setup_ips = setup_addresses(engine_.config_snapshot());
    // A subnet named for this scan (the command line's --subnet) is swept whole, Setup list
    // or not: that is what the user asked for.
    const auto named_subnet = subnet_for_scan();
    const bool with_setup = !setup_ips.empty() && !named_subnet;
    std::vector<MychronDevice> devices = with_setup
                                             ? _ping_setup_dashes_for_scan(setup_ips)
                                             : _sweep_subnet_for_scan(named_subnet.has_value());

    if (devices.empty() && !stopping()) devices = fallback_unrestricted_sweep();
    if (stopping()) {
      // Stopped: nothing this scan found replaces what was listed before it.
    } else if (devices.empty()) {
      status("No devices found \u2014 see console", palette::WARNING);
      dot(palette::WARNING, false);
      report_zero_found(rs3);
    } else {
      _list_scanned_devices(devices, with_setup);
    }
    if (stopping()) {
      _restore_model_after_stopped_scan();
      status("Cancelled", palette::WARNING);
      dot(palette::WARNING, false);
    } else if (with_setup) {
      // The sweep for dashes outside the Setup list starts once the listings are over: its
      // probes must not meet a listing of the same dash.
      _start_background_sweep(setup_ips);
    }
  } catch (const std::exception& e) {
    log(std::string("Scan error: ") + e.what());
    status(std::string("Error: ") + e.what(), palette::ERR);
  }
  {
    std::lock_guard lock(counters_mutex_);
    counters_.scan_in_progress = false;
  }
  {
    std::lock_guard lock(state_mutex_);
    scan_restore_.reset();
  }
  end_operation();
  events_->rebuild_table();
}

// The Setup dashes that answer a ping, silent ones followed to a new address by the rescue
// sweep (`setup_ips` then holds the new addresses); their chips are shown.
std::vector<MychronDevice> Collector::_ping_setup_dashes_for_scan(
    std::vector<std::string>& setup_ips) {
  log("Quick ping: " + std::to_string(setup_ips.size()) + " setup device(s)...");
  auto responding = net_.quick_ping(setup_ips, engine_.timings().manual_ping_timeout_s);
  inventory_.sync_names_from_udp();
  std::vector<std::string> missing;
  for (const auto& ip : setup_ips) {
    if (!contains(responding, ip)) missing.push_back(ip);
  }
  if (!missing.empty()) {
    auto rescued = rescue_missing_setup_devices(missing);
    if (!rescued.empty()) {
      setup_ips = setup_addresses(engine_.config_snapshot());
      for (const auto& ip : rescued) {
        if (!contains(responding, ip)) responding.push_back(ip);
      }
    }
  }
  auto config = engine_.config_snapshot();
  const Json setup = Settings::get(config, Settings::setup_devices);
  auto devices = build_cycle_devices(responding, engine_.registry().kinds(), setup);

  report_device_chips(setup_chips(setup, responding));
  return devices;
}

// Without Setup (or with a subnet named for this scan) the subnet is swept; a sweep not
// restricted to the owned dashes when the subnet was named.
std::vector<MychronDevice> Collector::_sweep_subnet_for_scan(bool subnet_named) {
  auto subnet = subnet_for_scan();
  log("Scanning " + (subnet ? *subnet : engine_.setting(Settings::subnet)) + "...");
  auto devices = net_.scan_network(subnet, true,
                                   subnet_named ? std::vector<std::string>{} : owned_ips(), false);
  inventory_.sync_names_from_udp();
  _log_port_open_findings();
  return devices;
}

// Lists every found dash at once, one thread each, into a model started afresh.
void Collector::_list_scanned_devices(const std::vector<MychronDevice>& devices,
                                      bool with_setup) {
  status("Found " + std::to_string(devices.size()) + " device(s), loading sessions...",
         palette::ACCENT);
  if (!with_setup) _update_device_count(devices);
  // A full scan starts from nothing: the model, the table and the listed totals; the last
  // run's failures are no longer listed as such.
  model_.clear();
  {
    std::lock_guard lock(state_mutex_);
    retry_keys_.clear();
  }
  {
    std::lock_guard lock(counters_mutex_);
    counters_.total_files = 0;
    counters_.total_bytes = 0;
  }
  events_->table_cleared();
  {
    std::lock_guard lock(state_mutex_);
    scan_devices_ = devices;
  }
  std::mutex scan_lock;
  std::vector<std::thread> fetchers;
  for (const auto& device : devices) {
    fetchers.emplace_back([this, device, with_setup, &scan_lock] {
      try {
        _fetch_device(device, with_setup, scan_lock);
      } catch (const std::exception& e) {
        log("Error loading " + device.ip + ": " + e.what());
      }
    });
  }
  for (auto& t : fetchers) t.join();
  if (!stopping()) _report_scan_totals(devices.size());
}

void Collector::_report_scan_totals(std::size_t device_count) {
  refresh_progress();
  auto snapshot = model_.snapshot();
  std::int64_t fresh = 0;
  for (const auto& [key, e] : snapshot) {
    (void)key;
    if (!engine_.was_downloaded(e.device.ip, e.session)) ++fresh;
  }
  auto c = counters();
  status("Ready \u2014 " + std::to_string(c.total_files) + " sessions, " + std::to_string(fresh) +
             " new",
         palette::SUCCESS);
  dot(palette::SUCCESS, false);
  log("Found " + std::to_string(c.total_files) + " sessions (" + format_mib(c.total_bytes) +
      " MB) across " + std::to_string(device_count) + " device(s)  \u2022  " +
      std::to_string(fresh) + " new to download");
}

// Counted before the thread is made, so a download run that starts meanwhile always waits
// for it.
void Collector::_start_background_sweep(const std::vector<std::string>& setup_ips) {
  {
    std::lock_guard lock(state_mutex_);
    ++bg_sweeps_;
  }
  try {
    spawn("BackgroundSweep", [this, setup_ips] { _bg_sweep(setup_ips); });
  } catch (...) {
    std::lock_guard lock(state_mutex_);
    --bg_sweeps_;  // no thread, nothing to wait for
  }
}

void Collector::_fetch_device(MychronDevice device, bool with_setup, std::mutex& scan_lock) {
  const std::string ip = device.ip;
  log("[" + ip + "] Connecting to fetch sessions\u2026");
  if (with_setup) events_->chip_status(ip, ChipStatus::fetching);
  std::vector<SessionInfo> sessions;
  const auto start = Clock::now();
  bool failed = false;
  try {
    auto lock = device_lock(ip);
    std::lock_guard hold(*lock);
    sessions = net_.get_device_info_and_listing(device);
  } catch (const std::exception& e) {
    log("[" + ip + "] ERROR during fetch: " + e.what());
    if (with_setup) events_->chip_status(ip, ChipStatus::timeout);
    sessions.clear();
    failed = true;
  }
  const double elapsed = seconds_since(start);
  if (!failed && with_setup) {
    events_->chip_status(
        ip, elapsed > engine_.timings().slow_fetch_s ? ChipStatus::slow : ChipStatus::ok);
  }
  if (inventory_.promote_setup_record(device)) {
    log("[" + ip + "] Updated setup label: " + or_question(device.driver_name) + " / " +
        or_question(device.device_name));
  }
  const std::string label = listing_label(device);
  if (sessions.empty()) {
    log("[" + ip + "] WARNING: 0 sessions \u2014 " +
        (device.last_error.empty() ? std::string("no sessions returned") : device.last_error));
  } else {
    log("[" + label + " / " + ip + "] " + std::to_string(sessions.size()) + " session(s) in " +
        one_decimal(elapsed) + "s");
  }
  std::size_t already = 0;
  std::vector<MychronDevice> all_devices;
  {
    std::lock_guard hold(scan_lock);
    for (const auto& s : sessions) {
      model_.add(device, s);
      {
        std::lock_guard lock(counters_mutex_);
        counters_.total_files += 1;
        counters_.total_bytes += s.size;
      }
      if (engine_.was_downloaded(ip, s)) ++already;
    }
    std::lock_guard lock(state_mutex_);
    for (auto& d : scan_devices_) {
      if (d.ip == ip) {
        d = device;
        d.sessions.clear();
      }
    }
    all_devices = scan_devices_;
  }
  if (!with_setup) _update_device_count(all_devices);
  events_->rebuild_table();
  if (!sessions.empty()) {
    std::string line =
        "  [" + label + "] " + std::to_string(sessions.size()) + " session(s) listed";
    if (already) line += " | " + std::to_string(already) + " already downloaded";
    log(line);
  }
}

void Collector::_bg_sweep(std::vector<std::string> setup_ips) {
  // Counted by the caller before the thread was made, so a download run that starts
  // meanwhile always waits for it.
  struct Done {
    Collector& c;
    ~Done() {
      {
        std::lock_guard lock(c.state_mutex_);
        --c.bg_sweeps_;
      }
      c.state_cv_.notify_all();
    }
  } done{*this};
  try {
    if (engine_.any_busy()) return;
    auto found = net_.scan_network(subnet_for_scan(), false, owned_ips(), true);
    for (auto& device : found) {
      if (contains(setup_ips, device.ip)) continue;
      try {
        // Short listing without the dash lock: only its names are wanted; the engine's
        // busy mark keeps probes away meanwhile.
        net_.get_device_info_and_listing(device);
      } catch (const std::exception&) {
      }
      log("Background: found " + listing_label(device) + " (" + device.ip + ")");
    }
  } catch (const std::exception&) {
    // A background sweep never disturbs the scan it runs beside.
  }
}

// ---- Single-dash scan ------------------------------------------------------------------------

std::optional<Refusal> Collector::scan_one(const std::string& ip) {
  if (auto text = manual_op_refusal(auto_mode_, is_running_)) return Refusal{"", *text};
  if (!begin_operation()) return Refusal{"", BUSY_TEXT};
  events_->buttons_busy(true);
  spawn("DeviceScan", [this, ip] { _scan_single_device_worker(ip); });
  return std::nullopt;
}

void Collector::_scan_single_device_worker(const std::string& ip) {
  OperationEnd ending(*this);
  try {
    const std::string friendly = inventory_.friendly_name(ip);
    status("Pinging " + friendly + "\u2026", palette::ACCENT);
    dot(palette::WARNING, true);
    events_->chip_status(ip, ChipStatus::fetching);
    auto answered = net_.quick_ping({ip}, engine_.timings().single_ping_timeout_s);
    if (stopping()) {
      status("Cancelled", palette::WARNING);
      dot(palette::WARNING, false);
      return;
    }
    if (!contains(answered, ip)) {
      events_->chip_status(ip, ChipStatus::timeout);
      status(friendly + " is not responding", palette::WARNING);
      dot(palette::WARNING, false);
      log("[" + ip + "] not responding \u2014 badge set to Offline");
      return;
    }
    inventory_.sync_names_from_udp();
    MychronDevice device = _single_scan_device(ip);

    status("Fetching sessions from " + friendly + "\u2026", palette::ACCENT);
    std::vector<SessionInfo> sessions;
    const auto start = Clock::now();
    {
      auto lock = device_lock(ip);
      std::lock_guard hold(*lock);
      sessions = net_.get_device_info_and_listing(device);
      if (device.listing_ok) net_.flush_pending_metadata(device);
    }
    const double elapsed = seconds_since(start);
    if (sessions.empty() && !device.listing_ok) {
      events_->chip_status(ip, ChipStatus::timeout);
      status(friendly + ": fetch failed", palette::ERR);
      dot(palette::ERR, false);
      log("[" + ip + "] listing fetch failed: " + device.last_error);
      return;
    }
    _merge_single_listing(device, sessions, elapsed, friendly);
  } catch (const std::exception& e) {
    events_->chip_status(ip, ChipStatus::timeout);
    status(std::string("Error: ") + e.what(), palette::ERR);
    dot(palette::ERR, false);
    log("[" + ip + "] single-device scan error: " + e.what());
  }
}

// The dash as its Setup record names it (the kind the registry knows otherwise).
MychronDevice Collector::_single_scan_device(const std::string& ip) {
  MychronDevice device(ip);
  device.connected = true;
  device.kind = engine_.registry().kind_or_mychron(ip);
  engine_.with_config([&](const Json& c) {
    for (const auto& record : setup_devices_of(c)) {
      if (trim(record.ip) != ip) continue;
      device.driver_name =
          record.driver_name.empty() ? std::string(UNKNOWN_NAME) : record.driver_name;
      device.device_name =
          record.device_name.empty() ? std::string(UNKNOWN_NAME) : record.device_name;
      if (!record.device_type.empty()) device.kind = device_kind_from(record.device_type);
      return;
    }
  });
  return device;
}

// A good single-dash listing replaces that dash's rows and totals; the others stay.
void Collector::_merge_single_listing(const MychronDevice& device,
                                      const std::vector<SessionInfo>& sessions, double elapsed,
                                      const std::string& friendly) {
  const std::string& ip = device.ip;
  if (inventory_.promote_setup_record(device)) {
    log("[" + ip + "] Updated setup label: " + or_question(device.driver_name) + " / " +
        or_question(device.device_name));
  }
  std::vector<SessionEntry> pairs;
  for (const auto& s : sessions) pairs.push_back(make_entry(device, s));
  auto [files, bytes] = model_.merge(ip, pairs);
  {
    std::lock_guard lock(counters_mutex_);
    counters_.total_files = files;
    counters_.total_bytes = bytes;
  }
  net_.replace_found_device(device);
  events_->device_recovered(ip);
  events_->chip_status(
      ip, elapsed > engine_.timings().slow_fetch_s ? ChipStatus::slow : ChipStatus::ok);
  std::size_t fresh = 0;
  for (const auto& s : sessions) {
    if (!engine_.was_downloaded(ip, s)) ++fresh;
  }
  log("[" + listing_label(device) + " / " + ip + "] " + std::to_string(sessions.size()) +
      " session(s) in " + one_decimal(elapsed) + "s  \u2022  " + std::to_string(fresh) + " new");
  status(friendly + ": " + std::to_string(sessions.size()) + " sessions, " +
             std::to_string(fresh) + " new",
         palette::SUCCESS);
  dot(palette::SUCCESS, false);
  events_->rebuild_table();
  refresh_progress();
  refresh_stats();
}

}  // namespace zek
