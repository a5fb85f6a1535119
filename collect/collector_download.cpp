// Manual downloads: Download All, Download Selected and one dash's new sessions.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

#include "collect/collector.h"
#include "engine/mychron_downloader.h"
#include "engine/store/names.h"

namespace zek {

namespace {

using Clock = std::chrono::steady_clock;

// Formats as minutes and two-digit seconds: 125 seconds gives "2:05". Minutes are not carried into
// hours, so 3725 seconds gives "62:05".
std::string elapsed_text(Clock::time_point start) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(secs / 60),
                static_cast<long long>(secs % 60));
  return buf;
}

}  // namespace

std::string download_summary_text(const DownloadSummary& summary) {
  return std::to_string(summary.saved) + " saved, " + std::to_string(summary.already) +
         " already downloaded, " + std::to_string(summary.failed.size()) + " failed";
}

// ---- Entry points ----------------------------------------------------------------------------

std::optional<Refusal> Collector::download_all() {
  // The flag is claimed on the caller's thread before the worker exists, so a second press is
  // refused at once. The busy state set next is undone by end_operation when the worker ends.
  if (!begin_operation()) return busy_box();
  events_->buttons_busy(true);
  spawn("ManualDownload", [this] {
    if (net_.found_devices().empty()) {
      _scan_and_download_worker();
    } else {
      _download_worker(std::nullopt, false);
    }
  });
  return std::nullopt;
}

std::optional<Refusal> Collector::download_selected(const std::vector<std::string>& selected_ids,
                                                    const std::vector<TableRow>& table) {
  auto selection = download_selection(is_running_, selected_ids, table, model_.empty());
  if (selection.refusal) return selection.refusal;
  // Passes force, so chosen rows are transferred even if the history holds them. The running check
  // above only serves the refusal text; begin_operation inside download_keys decides, as another
  // operation may start in between.
  return download_keys(selection.keys, true);
}

std::optional<Refusal> Collector::download_dash(const std::string& ip) {
  if (auto text = manual_download_refusal(is_running_)) return Refusal{"", *text};
  auto keys = model_.keys_for(ip);
  if (keys.empty()) {
    return Refusal{
        "", "No sessions listed for " + inventory_.friendly_name(ip) + " \u2014 scan it first"};
  }
  // Without force, so sessions of this dash that the history holds are counted and skipped.
  return download_keys(keys, false);
}

std::optional<Refusal> Collector::download_keys(const std::vector<std::string>& keys, bool force) {
  if (!begin_operation()) return busy_box();
  events_->buttons_busy(true);
  // The keys are captured by value because the caller's vector may be gone before the worker reads
  // it.
  spawn("ManualDownload", [this, keys, force] { _download_worker(keys, force); });
  return std::nullopt;
}

void Collector::_scan_and_download_worker() {
  try {
    _scan_worker();  // ends its own operation
    if (scan_devices().empty() || stop_requested_) return;
    if (!begin_operation(false)) return;  // something else started meanwhile
    events_->buttons_busy(true);
    _download_worker(std::nullopt, false);
  } catch (const std::exception& e) {
    status(std::string("Error: ") + e.what(), palette::ERR);
    end_operation();
  }
}

// ---- Download run ----------------------------------------------------------------------------

void Collector::end_background_sweeps() {
  std::unique_lock lock(state_mutex_);
  if (bg_sweeps_ == 0) return;
  lock.unlock();
  net_.cancel_scan();
  lock.lock();
  state_cv_.wait(lock, [&] { return bg_sweeps_ == 0 || closing_ || stop_requested_; });
}

DownloadSummary Collector::_download_worker(const std::optional<std::vector<std::string>>& keys,
                                            bool force) {
  OperationEnd ending(*this);
  DownloadSummary summary;
  try {
    const auto start = Clock::now();
    {
      std::lock_guard lock(counters_mutex_);
      counters_.start_time = start;
      counters_.downloaded_count = 0;
      counters_.downloaded_bytes = 0;
      counters_.saved_count = 0;
      counters_.saved_bytes = 0;
    }
    status("Downloading...", palette::ACCENT);
    dot(palette::ACCENT, true);

    std::vector<SessionEntry> work = _download_work_list(keys);
    if (!keys) _keep_setup_sessions(work);

    end_background_sweeps();
    summary.requested = static_cast<int>(work.size());
    {
      std::lock_guard lock(counters_mutex_);
      counters_.total_files = static_cast<std::int64_t>(work.size());
    }
    refresh_progress();
    _queue_manual_rows(work, force);
    _download_by_dash(std::move(work), force, summary);
    _report_download_end(start, summary);
  } catch (const std::exception& e) {
    status(std::string("Error: ") + e.what(), palette::ERR);
    dot(palette::ERR, false);
  }
  {
    // Before the rows are put back: a table drawn again shows these failures as failed.
    std::lock_guard lock(state_mutex_);
    last_summary_ = summary;
    retry_keys_ = summary.failed;
  }
  _unqueue_manual_rows(summary);
  events_->download_ended(summary);
  return summary;
}

// Every row the run will transfer reads "queued" until its turn, as auto mode's rows do
// (one already filed is only counted, so it is left as it reads).
void Collector::_queue_manual_rows(const std::vector<SessionEntry>& work, bool force) {
  std::vector<const SessionEntry*> queued;
  for (const auto& e : work)
    if (force || !engine_.is_downloaded(e.device.ip, e.session)) queued.push_back(&e);
  {
    std::lock_guard lock(state_mutex_);
    for (const auto* e : queued) manual_queue_.insert(row_key(e->device.ip, e->session.filename));
  }
  for (const auto* e : queued)
    update_row(RowUpdate{.ip = e->device.ip, .filename = e->session.filename,
                         .status = RowState::pending});
}

// The run is over: rows it never came to (it was stopped, a dash's worker gave up) read as
// before it began.
void Collector::_unqueue_manual_rows(const DownloadSummary& summary) {
  std::set<std::string> left;
  {
    std::lock_guard lock(state_mutex_);
    left.swap(manual_queue_);
  }
  if (summary.cancelled) {
    // The transfer cut short and every row still queued (one downloaded before, when the run
    // downloads again) go back to their lasting state; the rows the run finished keep theirs,
    // its failures (failed_keys) included.
    events_->rebuild_table();
    return;
  }
  for (const auto& key : left) {
    auto entry = model_.find(key);
    if (!entry) continue;
    update_row(RowUpdate{.ip = entry->device.ip, .filename = entry->session.filename,
                         .status = RowState::found});
  }
}

// The sessions of these keys; without keys every listed one, or (nothing listed yet) the
// found dashes' listings, each taken under the dash's lock.
std::vector<SessionEntry> Collector::_download_work_list(
    const std::optional<std::vector<std::string>>& keys) {
  std::vector<SessionEntry> work;
  if (keys) {
    for (const auto& key : *keys) {
      // A key the model no longer holds is passed over silently, so the work list can be shorter
      // than the key list.
      if (auto entry = model_.find(key)) work.push_back(std::move(*entry));
    }
  } else if (!model_.empty()) {
    for (const auto& [key, entry] : model_.snapshot()) {
      (void)key;
      work.push_back(entry);
    }
  } else {
    for (auto device : net_.found_devices()) {
      auto lock = device_lock(device.ip);
      std::lock_guard hold(*lock);
      for (const auto& s : net_.get_file_listing(device)) work.push_back(make_entry(device, s));
    }
  }
  return work;
}

// With a Setup list, only its dashes' sessions are downloaded; the others are named once.
void Collector::_keep_setup_sessions(std::vector<SessionEntry>& work) {
  auto setup = setup_addresses(engine_.config_snapshot());
  // No Setup list means no restriction, not that everything is dropped.
  if (setup.empty()) return;
  std::set<std::string> dropped;
  std::vector<SessionEntry> kept;
  for (auto& e : work) {
    if (std::find(setup.begin(), setup.end(), e.device.ip) != setup.end()) {
      kept.push_back(std::move(e));
    } else {
      // A set, so a dash with many sessions is named once; its address stands in when the driver
      // name is only a placeholder.
      dropped.insert(is_placeholder(e.device.driver_name) ? e.device.ip : e.device.driver_name);
    }
  }
  work = std::move(kept);
  if (!dropped.empty()) {
    log("Device filter active \u2014 skipping: " +
        join(std::vector<std::string>(dropped.begin(), dropped.end()), ", "));
  }
}

// One worker per dash, first-seen order; each dash's sessions one after the other.
void Collector::_download_by_dash(std::vector<SessionEntry> work, bool force,
                                  DownloadSummary& summary) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<SessionEntry>> by_dash;
  for (auto& e : work) {
    auto [it, inserted] = by_dash.try_emplace(e.device.ip);
    // Sessions from dashes A, B, A give the order A, B, with two sessions under A. The order is
    // noted before the entry is moved from on the next line.
    if (inserted) order.push_back(e.device.ip);
    it->second.push_back(std::move(e));
  }
  std::mutex summary_lock;
  std::vector<std::thread> dash_workers;
  for (const auto& ip : order) {
    // The map is complete before the first thread starts and is only read from then on, so it
    // needs no lock. The captured references stay valid because all threads are joined before this
    // function returns.
    dash_workers.emplace_back([this, &by_dash, ip, force, &summary, &summary_lock] {
      try {
        _download_device_sessions(by_dash.at(ip), force, summary, summary_lock);
      } catch (const std::exception& e) {
        log(std::string("Download error: ") + e.what());
      }
    });
  }
  for (auto& t : dash_workers) t.join();
}

void Collector::_report_download_end(Clock::time_point start, DownloadSummary& summary) {
  if (stopping()) {
    summary.cancelled = true;
    status("Cancelled", palette::WARNING);
    dot(palette::WARNING, false);
    return;
  }
  // What this run did, never a total that counts sessions filed before it; and, when
  // anything failed, which dash let it down.
  if (summary.failed.empty()) {
    status(download_summary_text(summary), palette::SUCCESS);
    dot(palette::SUCCESS, false);
  } else {
    std::vector<std::string> names;
    for (const auto& ip : summary.failed_ips) names.push_back(inventory_.friendly_name(ip));
    status(download_summary_text(summary) + " on " + join(names, ", "), palette::ERR);
    dot(palette::ERR, false);
  }
  auto c = counters();
  log("Completed: " + std::to_string(summary.saved) + " files  \u2022  " +
      format_mib(c.saved_bytes) + " MB  \u2022  " + elapsed_text(start) +
      " elapsed  \u2022  Import .xrz files into Race Studio 3");
}

void Collector::_download_device_sessions(const std::vector<SessionEntry>& entries, bool force,
                                          DownloadSummary& summary, std::mutex& summary_lock) {
  bool said_waiting = false;
  // A session the history already holds: its row is done, but this run did not save it.
  auto count_done = [&](const SessionEntry& e) {
    count_downloaded(e.session.size, false);
    update_row(RowUpdate{
        .ip = e.device.ip, .filename = e.session.filename, .status = RowState::downloaded});
    refresh_progress();
    refresh_stats();
  };
  auto note = [&](const SessionEntry& e, bool saved, bool already) {
    std::lock_guard lock(summary_lock);
    if (already) {
      ++summary.already;
    } else if (saved) {
      ++summary.saved;
    } else {
      summary.failed.push_back(row_key(e.device.ip, e.session.filename));
      if (std::find(summary.failed_ips.begin(), summary.failed_ips.end(), e.device.ip) ==
          summary.failed_ips.end())
        summary.failed_ips.push_back(e.device.ip);
    }
  };

  for (auto e : entries) {
    const std::string ip = e.device.ip;
    const std::string name = e.session.filename;
    if (stopping()) return;
    if (!force && engine_.is_downloaded(ip, e.session)) {
      count_done(e);
      note(e, true, true);
      continue;
    }
    auto lock = device_lock(ip);
    std::unique_lock hold(*lock, std::try_to_lock);
    if (!hold.owns_lock()) {
      if (!said_waiting) {
        log("[" + ip + "] waiting for auto mode to finish with this dash\u2026");
        update_row(RowUpdate{.ip = ip, .filename = name, .status = RowState::waiting});
        said_waiting = true;
      }
      hold.lock();
    }
    if (stopping()) return;
    if (!force && engine_.is_downloaded(ip, e.session)) {
      hold.unlock();
      count_done(e);
      note(e, true, true);
      continue;
    }
    auto result = _transfer_listed_session(e);
    hold.unlock();
    // A transfer cut short by closing or Stop is neither saved nor a failure: nothing was written
    // under a final name, and the session stays new for the next run.
    if (!result && cancel_.is_set()) return;

    if (result) {
      _keep_saved_session(e, *result);
      note(e, true, false);
    } else {
      update_row(RowUpdate{.ip = ip, .filename = name, .status = RowState::failed});
      note(e, false, false);
    }
    refresh_progress();
    refresh_stats();
  }
}

// Runs with the dash's lock held (device_lock): one transfer, its row following along.
Result<std::filesystem::path> Collector::_transfer_listed_session(SessionEntry& e) {
  const std::string ip = e.device.ip;
  const std::string name = e.session.filename;
  auto dest = engine_.build_dest_path(e.device, e.session);
  update_row(RowUpdate{.ip = ip, .filename = name, .status = RowState::downloading});
  log("Downloading " + name + " from " + ip + "...");
  return net_.download_file_cancellable(
      e.device, e.session, dest,
      [&](std::int64_t received, std::int64_t total) {
        double percent = total > 0 ? static_cast<double>(received) / total * 100.0 : 0.0;
        update_row(RowUpdate{.ip = ip, .filename = name, .percent = percent});
        refresh_stats();
      },
      [&] { update_row(RowUpdate{.ip = ip, .filename = name, .status = RowState::converting}); },
      &cancel_);
}

void Collector::_keep_saved_session(const SessionEntry& e, const std::filesystem::path& saved) {
  const std::string& ip = e.device.ip;
  const std::string& name = e.session.filename;
  apply_session_label(saved);
  count_downloaded(e.session.size);
  std::error_code ec;
  auto absolute = std::filesystem::absolute(saved, ec);
  update_row(RowUpdate{.ip = ip,
                       .filename = name,
                       .status = RowState::downloaded,
                       .saved_to = path_to_utf8(ec ? saved : absolute),
                       .laps = e.session.num_laps,
                       .best = e.session.best_time_str()});
  record_download(e.device, e.session, saved);
}

}  // namespace zek
