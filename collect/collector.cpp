/*
 * Keeps the state and shared helpers beneath manual scans and downloads, which auto mode uses too.
 * begin_operation claims the running flag, spawn runs a body on a tracked thread and end_operation
 * gives the flag back; stop and close raise the cancel signals, and wait_idle and close join the
 * threads. state_mutex_ covers the worker list, the manual queue and the results of a run,
 * counters_mutex_ the totals, and both are released before an event is sent. The later helpers
 * deal with dashes that do not answer, through a rescue sweep, a whole-network sweep and
 * diagnostic log lines.
 */
#include "collect/collector.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "collect/setup_flow.h"
#include "collect/sidebar_entries.h"
#include "engine/mychron_downloader.h"
#include "engine/store/setup_device.h"
#include "engine/store/names.h"
#include "platform/thread_name.h"

namespace zek {

// A null `events` is replaced by a plain CollectorEvents, so the methods call events_ without a
// check. inventory_ gets the member because the parameter may already have been moved from.
Collector::Collector(MychronDownloader& engine, DashNetwork& network,
                     std::shared_ptr<CollectorEvents> events)
    : engine_(engine),
      net_(network),
      events_(events ? std::move(events) : std::make_shared<CollectorEvents>()),
      inventory_(engine, events_) {}

Collector::~Collector() { close(); }

// ---- Lifecycle -----------------------------------------------------------------------------

bool Collector::begin_operation(bool fresh) {
  // The test and the claim share one lock, so two callers cannot both start an operation.
  std::lock_guard lock(state_mutex_);
  if (closing_ || is_running_) return false;
  is_running_ = true;
  manual_running_ = true;
  // Passing false keeps a stop request raised before this operation began; a fresh one forgets it.
  if (fresh) {
    stop_requested_ = false;
    cancel_.clear();
  }
  return true;
}

void Collector::end_operation() {
  // Remembers the outcome so that the buttons event goes out after the lock is released. Under
  // full auto mode is_running_ stays true, manual_running_ drops and no idle event is sent.
  bool cleared = false;
  {
    std::lock_guard lock(state_mutex_);
    // Auto Mode holds the flag for as long as it runs: an operation ending under it leaves
    // the flag set, or Download All would be accepted in the middle of auto mode.
    if (!auto_mode_ || auto_scan_only_) {
      is_running_ = false;
      cleared = true;
    }
    manual_running_ = false;
  }
  state_cv_.notify_all();
  if (cleared) events_->buttons_busy(false);
}

void Collector::reap_finished() {
  // Finished workers are moved out under the lock and joined outside it. A body may call spawn
  // itself: its own done flag is set only after the body ends, so it is not picked up here and
  // never joins itself.
  std::list<Worker> finished;
  {
    std::lock_guard lock(state_mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done->load()) {
        // After the splice `it` points into the other list, so its successor must be read first.
        auto next = std::next(it);
        finished.splice(finished.end(), workers_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (auto& w : finished) w.thread.join();
}

void Collector::spawn(std::string name, std::function<void()> body) {
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, name = std::move(name), body = std::move(body), done] {
    platform::set_current_thread_name(name);
    // An exception that left the thread function would terminate the whole program.
    try {
      body();
    } catch (const std::exception& e) {
      log("Error: " + std::string(e.what()));
    } catch (...) {
    }
    done->store(true);
    state_cv_.notify_all();
  });
  {
    std::lock_guard lock(state_mutex_);
    workers_.push_back(Worker{std::move(thread), done});
  }
  // wait_idle may be asleep with the running flag set and no worker listed; the new entry must
  // wake it.
  state_cv_.notify_all();
}

void Collector::wait_idle() {
  for (;;) {
    std::list<Worker> all;
    {
      std::unique_lock lock(state_mutex_);
      // A restart waits for the running operation; both must be over.
      state_cv_.wait(lock, [&] { return !is_running_ || closing_ || !workers_.empty(); });
      // Both conditions are needed to leave. If the flag is clear but two workers remain, they are
      // joined and the loop looks again, since a body may have started another thread meanwhile.
      if (workers_.empty() && !is_running_) return;
      all.splice(all.end(), workers_);
    }
    for (auto& w : all) w.thread.join();
  }
}

void Collector::stop() {
  {
    // Also between a scan and the download it leads into, when no operation holds the flag
    // for a moment: the next fresh operation forgets it.
    std::lock_guard lock(state_mutex_);
    stop_requested_ = true;
  }
  // Unlike close, this joins nothing, so it can return while the worker is still winding down.
  cancel_.set();
  net_.cancel_scan();
  state_cv_.notify_all();
}

std::vector<std::string> Collector::failed_keys(const std::optional<std::string>& ip) const {
  std::vector<std::string> keys;
  {
    std::lock_guard lock(state_mutex_);
    keys = retry_keys_;
  }
  // A failure filed since (by auto mode, by a Download Selected) is no longer one.
  std::erase_if(keys, [&](const std::string& key) {
    // A key drops out when its session is no longer listed, belongs to another dash than the one
    // asked for, or is recorded as downloaded. With failures A, B and C, A downloaded since and C
    // no longer listed, B alone remains.
    auto entry = model_.find(key);
    return !entry || (ip && entry->device.ip != *ip) ||
           engine_.was_downloaded(entry->device.ip, entry->session);
  });
  return keys;
}

std::optional<Refusal> Collector::retry_failed(const std::optional<std::string>& ip) {
  auto keys = failed_keys(ip);
  if (keys.empty()) return Refusal{"", "No failed downloads to retry."};
  return download_keys(keys, true);
}

void Collector::close() {
  {
    std::lock_guard lock(state_mutex_);
    // From here begin_operation refuses, so it cannot claim the flag that the next line clears.
    closing_ = true;
    is_running_ = false;  // workers stop before their next session
  }
  cancel_.set();  // and a transfer in flight within its current chunk
  net_.cancel_scan();
  state_cv_.notify_all();
  // spawn does not look at closing_, so a body being joined may still add a thread; the passes
  // repeat until the list is empty. A worker must not call this, as it would join itself.
  for (;;) {
    std::list<Worker> all;
    {
      std::lock_guard lock(state_mutex_);
      if (workers_.empty()) return;
      all.splice(all.end(), workers_);
    }
    for (auto& w : all) w.thread.join();
  }
}

void Collector::auto_started(bool scan_only) {
  auto_mode_ = true;
  auto_scan_only_ = scan_only;
  // Only full auto mode holds the running flag. Scan-only mode leaves it alone, so manual
  // operations can still start beside it.
  if (!scan_only) is_running_ = true;
  std::lock_guard lock(counters_mutex_);
  counters_.start_time = std::chrono::steady_clock::now();
}

void Collector::auto_stopped(bool scan_only) {
  // Both mode flags go first because end_operation keeps is_running_ set while full auto mode is
  // on; in the other order the flag would stay set after auto mode ended.
  auto_mode_ = false;
  auto_scan_only_ = false;
  if (!scan_only) end_operation();  // clears the running flag, buttons idle
}

void Collector::set_auto_wake(std::function<void()> wake) {
  std::lock_guard lock(state_mutex_);
  auto_wake_ = std::move(wake);
}

bool Collector::add_listed_session(const MychronDevice& device, const SessionInfo& session) {
  // A session already in the model must not raise the totals again: the same 300-byte session
  // listed twice counts as one file and 300 bytes.
  if (!model_.add_if_absent(device, session)) return false;
  std::lock_guard lock(counters_mutex_);
  counters_.total_files += 1;
  counters_.total_bytes += session.size;
  return true;
}

void Collector::record_download(const MychronDevice& device, const SessionInfo& session,
                                const std::filesystem::path& saved) {
  const std::string& filename = session.filename;
  bool written = false;
  // A thrown error and a false return are treated alike: the file stays on disk, the unsaved count
  // rises and the user is warned, but the caller sees no failure.
  try {
    written = engine_.mark_downloaded(device.ip, session, saved, &device);
  } catch (const std::exception&) {
    written = false;
  }
  if (written) return;
  history_unsaved_ += 1;
  const std::string text = "Download history could not be saved \u2014 " + filename +
                           " is on disk but may be downloaded again";
  log(text);
  status(text, palette::WARNING);
}

void Collector::count_downloaded(std::int64_t bytes, bool saved_now) {
  std::lock_guard lock(counters_mutex_);
  counters_.downloaded_count += 1;
  counters_.downloaded_bytes += bytes;
  // With saved_now false, 500 bytes raise downloaded_count by 1 and downloaded_bytes by 500 and
  // leave both saved totals as they were.
  if (!saved_now) return;
  counters_.saved_count += 1;
  counters_.saved_bytes += bytes;
}

// ---- Small helpers -------------------------------------------------------------------------

void Collector::log(const std::string& text) { events_->log_line(text); }
void Collector::status(const std::string& text, const char* color) { events_->status(text, color); }
void Collector::dot(const char* color, bool pulse) { events_->status_dot(color, pulse); }

void Collector::refresh_progress() { events_->progress_changed(counters()); }
void Collector::refresh_stats() { events_->stats_changed(counters()); }

ProgressCounters Collector::counters() const {
  ProgressCounters c;
  {
    std::lock_guard lock(counters_mutex_);
    c = counters_;
  }
  c.is_running = is_running_;
  return c;
}

std::set<std::pair<std::string, std::string>> Collector::fresh_downloads() const {
  std::lock_guard lock(state_mutex_);
  return fresh_downloads_;
}

std::vector<MychronDevice> Collector::scan_devices() const {
  std::lock_guard lock(state_mutex_);
  return scan_devices_;
}

DownloadSummary Collector::last_download_summary() const {
  std::lock_guard lock(state_mutex_);
  return last_summary_;
}

void Collector::set_subnet_override(std::optional<std::string> subnet) {
  std::lock_guard lock(state_mutex_);
  subnet_override_ = std::move(subnet);
}

std::optional<std::string> Collector::subnet_for_scan() const {
  std::lock_guard lock(state_mutex_);
  return subnet_override_;
}

TableInputs Collector::table_inputs() const {
  TableInputs in = table_inputs_from(engine_);
  // fresh_downloads() locks state_mutex_ itself, so it is called before this method takes that
  // lock.
  in.fresh_downloads = fresh_downloads();
  in.auto_mode_downloading = auto_mode_ && !auto_scan_only_;
  std::lock_guard lock(state_mutex_);
  in.queued_keys = manual_queue_;
  return in;
}

void Collector::update_row(const RowUpdate& update) {
  // An update without a status, such as one that carries other row data, touches neither the fresh
  // set nor the queue and is just passed on.
  if (update.status) {
    std::lock_guard lock(state_mutex_);
    if (update.status == RowState::downloaded) fresh_downloads_.insert({update.ip, update.filename});
    // A row the run has come to leaves the queue (waiting for the dash's lock is its turn).
    if (update.status != RowState::pending) manual_queue_.erase(update.row_key());
  }
  events_->row_changed(update);
}

void Collector::report_device_chips(const std::vector<MychronDevice>& devices) {
  inventory_.remember_devices(devices);
  events_->device_chips(devices);
}

void Collector::_update_device_count(const std::vector<MychronDevice>& devices) {
  inventory_.remember_devices(devices);
  events_->device_count(devices);
}

// ---- Shared operations -----------------------------------------------------------------------

std::shared_ptr<std::mutex> Collector::device_lock(const std::string& ip) {
  std::lock_guard lock(device_locks_mutex_);
  // The first call for an address creates its mutex and later calls return the same one. The
  // caller does the locking; the shared pointer keeps the mutex alive for as long as it is held.
  auto& slot = device_locks_[ip];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

std::vector<std::string> Collector::owned_ips() const {
  return owned_ips_from_config(engine_.config_snapshot());
}

void Collector::apply_session_label(const std::filesystem::path& path) {
  std::string label = trim(engine_.setting(Settings::session_name));
  if (label.empty() || path.empty()) return;
  // A session filed into a team folder was labelled before it took its name: a rewrite now
  // would change a file the folder sync may already be sending.
  if (engine_.team_root()) return;
  std::string ext = path_to_utf8(path.extension());
  // Lower-casing lets `.XRK` match as well. The unsigned char parameter matters because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".xrk") return;
  // An exception is turned into a Failure, so it ends in the same log line as a rewrite that
  // reports failure.
  Result<std::string> result = Failure{};
  try {
    result = net_.rewrite_xrk_venue_type(path, label);
  } catch (const std::exception& e) {
    result = Failure{FailureKind::unexpected, std::string("unhandled exception: ") + e.what()};
  }
  std::string name = path_to_utf8(path.filename());
  if (result) {
    log("[" + name + "] " + *result);
  } else {
    log("[" + name + "] VTY rewrite failed: " + result.failure().message);
  }
}

std::vector<std::string> Collector::rescue_missing_setup_devices(
    const std::vector<std::string>& missing) {
  // The records' addresses before the sweep, by position: identity reconciliation rewrites
  // an address in place.
  auto before = engine_.with_config([](const Json& c) {
    std::vector<std::string> ips;
    for (const auto& record : setup_devices_of(c)) ips.push_back(record.ip);
    return ips;
  });
  log("\U0001F50E " + std::to_string(missing.size()) +
      " setup dash(es) not responding \u2014 running UDP rescue sweep in case their IP "
      "changed\u2026");
  std::vector<DiscoveryRecord> replies;
  try {
    replies = net_.rescue_scan_for_moved_devices();
  } catch (const std::exception& e) {
    log(std::string("Rescue sweep error: ") + e.what());
    return {};
  }
  // Taken after the sweep, so that it holds the addresses reconciliation may have rewritten.
  auto config = engine_.config_snapshot();
  {
    const auto records = setup_devices_of(config);
    // Records are paired by position, and the double bound covers a list that changed length
    // during the sweep. A record that had address X before and has Y now is logged as moved from X
    // to Y.
    for (std::size_t i = 0; i < records.size() && i < before.size(); ++i) {
      const auto& record = records[i];
      const std::string& now = record.ip;
      if (now == before[i]) continue;
      std::string label = trim(record.device_name);
      if (label.empty()) label = trim(record.driver_name);
      if (label.empty()) label = now;
      log("   \u2713 " + label + " moved " + before[i] + " \u2192 " + now +
          " (same dash, new IP \u2014 setup updated)");
    }
  }
  if (replies.empty()) {
    log("   Rescue sweep: no dash answered UDP discovery. Moved dashes will be recovered by "
        "name when they are next listed.");
  }
  auto setup = setup_addresses(config);
  std::vector<std::string> rescued;
  for (const auto& reply : replies) {
    // Only replies from addresses in the updated Setup list count, and each address once: with A
    // and C in Setup, replies from A, B and A give just A.
    if (std::find(setup.begin(), setup.end(), reply.ip) != setup.end() &&
        std::find(rescued.begin(), rescued.end(), reply.ip) == rescued.end()) {
      rescued.push_back(reply.ip);
    }
  }
  return rescued;
}

std::vector<MychronDevice> Collector::fallback_unrestricted_sweep() {
  auto owned = owned_ips();
  if (owned.empty()) return {};
  auto explicit_owned = engine_.setting(Settings::owned_ips);
  // This affects only the wording of the log lines; the addresses themselves come from owned_ips()
  // either way.
  bool from_owned = explicit_owned.is_array() && !explicit_owned.empty();
  std::string source = from_owned ? "your Owned IPs setting" : "your Setup devices";
  log("None of the " + std::to_string(owned.size()) + " address(es) from " + source +
      " answered (" + join(owned, ", ") +
      ") \u2014 sweeping the whole network to see what is really there\u2026");
  std::vector<MychronDevice> found;
  try {
    found = net_.scan_network(subnet_for_scan(), false, {}, false);
  } catch (const std::exception& e) {
    log(std::string("Fallback sweep error: ") + e.what());
    return {};
  }
  if (!found.empty()) {
    std::vector<std::string> ips;
    for (const auto& d : found) ips.push_back(d.ip);
    log("Found " + std::to_string(found.size()) + " dash(es) not in " + source + ": " +
        join(ips, ", ") +
        " \u2014 using them for this scan. Run Router recognition setup (Settings \u2192 "
        "Network) to make this permanent.");
    // Each dash is announced and returned for the current scan, while the configuration is left
    // unchanged here.
    for (const auto& d : found) events_->new_device_notice(d);
  }
  return found;
}

void Collector::report_zero_found(bool rs3_running) {
  try {
    Json extra = diagnostic_extra(engine_.config_snapshot());
    const ZeroFoundDiagnosis diagnosis = net_.zero_found_diagnosis(rs3_running, extra);
    for (const auto& line : diagnosis.lines) log(line);
    if (diagnosis.diag_path) {
      log("Diagnostic saved: " + path_to_utf8(*diagnosis.diag_path) +
          " \u2014 Feedback attaches it if you need help.");
    }
  } catch (const std::exception&) {
    // Diagnostics never stop the scan's ending.
  }
}

void Collector::_log_port_open_findings() {
  // Addresses that also appear among the found devices are left out: with open ports on A and B
  // and A found, only B is reported.
  std::set<std::string> found;
  for (const auto& d : net_.found_devices()) found.insert(d.ip);
  std::vector<std::pair<std::string, std::string>> rows;
  for (auto& row : net_.port_open_ips()) {
    if (!found.count(row.first)) rows.push_back(std::move(row));
  }
  if (rows.empty()) return;
  // Banners are fetched only when a row remains; an address without one gets just its handshake
  // line.
  auto banners = net_.passive_banner_ips();
  log("[Diag] " + std::to_string(rows.size()) +
      " IP(s) had port 2000 open but STCP handshake failed \u2014 possible different Mychron "
      "firmware:");
  for (const auto& [ip, reply] : rows) {
    log("  [" + ip + "]  handshake response: " +
        (reply.empty() ? std::string("(no response to handshake)") : hex_bytes(reply)));
    auto it = banners.find(ip);
    if (it != banners.end() && !it->second.empty()) {
      log("  [" + ip + "]  passive banner:    " + hex_bytes(it->second));
    }
  }
}

}  // namespace zek
