#pragma once

// The collector: manual scans and manual downloads without any widget. The window and the
// command line both drive it and render its events (collect/events.h).
//
// Threads. Each user operation (`scan`, `scan_one`, `download_all`, `download_selected`,
// `download_dash`, `download_keys`) checks its
// refusal rule on the caller's thread, sets the running flag and runs its worker on a new
// thread; `wait_idle` blocks until every operation has ended. A full scan lists its dashes
// on one thread per dash, a download run transfers on one thread per dash. `close` (the
// window is closing) clears the running flag, which every worker checks before its next
// session, and joins every thread; the destructor does the same.
//
// Locks. One lock per dash address (`device_lock`) serialises every conversation this
// process has with a dash; locks are taken one at a time. The session model has its own
// lock (SessionModel); the progress counters another; the engine's configuration and
// history their own (MychronDownloader).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collect/dash_network.h"
#include "collect/device_inventory.h"
#include "collect/events.h"
#include "collect/scan_rules.h"
#include "collect/session_model.h"
#include "collect/table_view.h"
#include "engine/store/retries.h"

namespace zek {

class MychronDownloader;

class Collector {
 public:
  Collector(MychronDownloader& engine, DashNetwork& network,
            std::shared_ptr<CollectorEvents> events);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // ---- Front ends' verbs (front end's thread); a refusal means nothing started ----------
  // Scan button: starts a fresh scan, or cancels the running sweep and restarts when the
  // current operation has ended; while auto mode runs, one early auto cycle.
  void scan();
  // One dash's listing (device menu "Scan sessions").
  std::optional<Refusal> scan_one(const std::string& ip);
  // Download All: every listed session the history does not hold (scans first when no dash
  // has been found yet).
  std::optional<Refusal> download_all();
  // Download Selected: the chosen rows of the table the user sees.
  std::optional<Refusal> download_selected(const std::vector<std::string>& selected_ids,
                                           const std::vector<TableRow>& table);
  // Device menu "Download all new from this dash".
  std::optional<Refusal> download_dash(const std::string& ip);
  // A download run over these row keys (the front end chose them); force downloads
  // sessions the history holds again.
  std::optional<Refusal> download_keys(const std::vector<std::string>& keys, bool force);

  // Stop: the running manual scan or download ends. A transfer in flight ends at its next
  // chunk with nothing left behind, no further session starts, and a scan leaves the sessions
  // as they were before it; the status reads "Cancelled". Nothing running: no effect.
  void stop();
  // The last download run's failures that are still listed (of one dash, when given).
  std::vector<std::string> failed_keys(const std::optional<std::string>& ip = std::nullopt) const;
  // Retry failed: downloads exactly those sessions again.
  std::optional<Refusal> retry_failed(const std::optional<std::string>& ip = std::nullopt);

  // Blocks until no operation runs and every worker thread has ended.
  void wait_idle();
  // The front end is going away: running work stops before its next session and transfers
  // in flight end within one chunk; joins every worker.
  void close();

  // ---- State ----------------------------------------------------------------------------
  bool is_running() const { return is_running_.load(); }
  // A manual scan or download runs (auto mode's own work is not one).
  bool manual_running() const { return manual_running_.load(); }
  bool auto_mode() const { return auto_mode_.load(); }

  SessionModel& model() { return model_; }
  const SessionModel& model() const { return model_; }
  DeviceInventory& inventory() { return inventory_; }
  const DeviceInventory& inventory() const { return inventory_; }
  ProgressCounters counters() const;
  std::set<std::pair<std::string, std::string>> fresh_downloads() const;
  std::vector<MychronDevice> scan_devices() const;
  // Outcome of the last download run.
  DownloadSummary last_download_summary() const;
  // Table inputs from the configuration plus this run's state (focus, sort, fresh, auto).
  TableInputs table_inputs() const;
  // Subnet for scans instead of the configured one (the command line's --subnet).
  void set_subnet_override(std::optional<std::string> subnet);
  std::optional<std::string> subnet_for_scan() const;

  // ---- For the other parts of the stack (auto mode, settings operations, presence) ----------
  // The one lock per dash address that serialises every conversation with it.
  std::shared_ptr<std::mutex> device_lock(const std::string& ip);
  // The Setup (or explicitly owned) addresses: the dashes that belong to this laptop.
  std::vector<std::string> owned_ips() const;
  // Row update: records downloads of this run, then tells the front end.
  void update_row(const RowUpdate& update);
  // A scan's device list (Setup mode): remembered, then reported for the badges.
  void report_device_chips(const std::vector<MychronDevice>& devices);
  std::vector<std::string> rescue_missing_setup_devices(const std::vector<std::string>& missing);
  std::vector<MychronDevice> fallback_unrestricted_sweep();
  void report_zero_found(bool rs3_running);
  // Stamps the chosen session label into a downloaded .xrk.
  void apply_session_label(const std::filesystem::path& path);
  // Auto mode started or stopped: the manual operations refuse or adapt; a downloading auto
  // mode holds the running flag and starts the elapsed-time clock.
  void auto_started(bool scan_only);
  void auto_stopped(bool scan_only);
  // Auto mode's "Restart Scan" (one early cycle); empty while no auto mode exists.
  void set_auto_wake(std::function<void()> wake);
  // Adds a listed session the model does not hold yet (and counts it); false when known.
  bool add_listed_session(const MychronDevice& device, const SessionInfo& session);
  // One more session saved, of this size.
  // One more done row; `saved_now` when this run transferred it (not one the history held).
  void count_downloaded(std::int64_t bytes, bool saved_now = true);
  // Records a saved session in the download history; a history that cannot be written is
  // a warning in the status bar (the file is on disk, but would be downloaded again).
  // The device names the driver and vehicle a session does not carry itself.
  void record_download(const MychronDevice& device, const SessionInfo& session,
                       const std::filesystem::path& saved);
  // Sessions saved in this run that the history could not record (they are on disk, but the
  // next run would download them again): a run with any did not complete what it promises.
  int history_unsaved() const { return history_unsaved_.load(); }
  void refresh_progress();
  void refresh_stats();

 private:
  friend struct CollectorTestAccess;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // Sets the running flag; false when already set. A `fresh` operation is the user's new
  // one and forgets an earlier Stop; the download a scan leads into keeps it.
  bool begin_operation(bool fresh = true);
  void end_operation();  // clears it, buttons idle, wakes waiters
  // The running operation should end: the window is closing or the user pressed Stop.
  bool stopping() const { return !is_running_ || stop_requested_; }
  // A full scan replaces the model; a stopped one puts back what was listed before it.
  void _keep_model_for_scan();
  void _restore_model_after_stopped_scan();
  // Ends the operation however the worker leaves.
  struct OperationEnd {
    Collector& c;
    explicit OperationEnd(Collector& collector) : c(collector) {}
    ~OperationEnd() { c.end_operation(); }
  };
  void start_scan_with_flag();
  void spawn(std::string name, std::function<void()> body);
  void reap_finished();

  // ---- Workers (run on the calling thread; the running flag must be set) --------------
  void _scan_worker();
  void _scan_single_device_worker(const std::string& ip);
  void _scan_and_download_worker();
  void _queue_manual_rows(const std::vector<SessionEntry>& work, bool force);
  void _unqueue_manual_rows(const DownloadSummary& summary);
  DownloadSummary _download_worker(const std::optional<std::vector<std::string>>& keys, bool force);

  // ---- Steps of the workers (on the worker's thread) -----------------------------------
  std::vector<MychronDevice> _ping_setup_dashes_for_scan(std::vector<std::string>& setup_ips);
  std::vector<MychronDevice> _sweep_subnet_for_scan(bool subnet_named);
  void _list_scanned_devices(const std::vector<MychronDevice>& devices, bool with_setup);
  void _report_scan_totals(std::size_t device_count);
  void _start_background_sweep(const std::vector<std::string>& setup_ips);
  MychronDevice _single_scan_device(const std::string& ip);
  void _merge_single_listing(const MychronDevice& device, const std::vector<SessionInfo>& sessions,
                             double elapsed, const std::string& friendly);
  std::vector<SessionEntry> _download_work_list(
      const std::optional<std::vector<std::string>>& keys);
  void _keep_setup_sessions(std::vector<SessionEntry>& work);
  void _download_by_dash(std::vector<SessionEntry> work, bool force, DownloadSummary& summary);
  void _report_download_end(std::chrono::steady_clock::time_point start,
                            DownloadSummary& summary);
  Result<std::filesystem::path> _transfer_listed_session(SessionEntry& entry);
  void _keep_saved_session(const SessionEntry& entry, const std::filesystem::path& saved);

  void _fetch_device(MychronDevice device, bool with_setup, std::mutex& scan_lock);
  void _bg_sweep(std::vector<std::string> setup_ips);
  // Cuts a running background sweep short and waits for it: its probes of a dash must not
  // meet a ping, a listing or a transfer of that dash (a second connection can wedge it).
  void end_background_sweeps();
  void _download_device_sessions(const std::vector<SessionEntry>& entries, bool force,
                                 DownloadSummary& summary, std::mutex& summary_lock);
  void _start_fresh_scan();
  void _log_port_open_findings();
  void _update_device_count(const std::vector<MychronDevice>& devices);

  void log(const std::string& text);
  void status(const std::string& text, const char* color);
  void dot(const char* color, bool pulse);

  MychronDownloader& engine_;
  DashNetwork& net_;
  std::shared_ptr<CollectorEvents> events_;
  DeviceInventory inventory_;
  SessionModel model_;

  std::atomic<bool> is_running_{false};
  std::atomic<bool> auto_mode_{false};
  std::atomic<bool> auto_scan_only_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> manual_running_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<int> history_unsaved_{0};
  // Set by close and by Stop: a manual transfer in flight ends within one chunk.
  CancelEvent cancel_;

  mutable std::mutex state_mutex_;  // guards what follows, and the condition below
  std::condition_variable state_cv_;
  std::list<Worker> workers_;
  std::set<std::pair<std::string, std::string>> fresh_downloads_;
  // Row keys of the running manual download's list that no transfer has taken yet: they
  // read "queued" until their turn.
  std::set<std::string> manual_queue_;
  std::vector<MychronDevice> scan_devices_;
  std::optional<std::string> subnet_override_;
  DownloadSummary last_summary_;
  std::vector<std::string> retry_keys_;  // the last run's failures; a full scan's listing ends them
  struct ScanRestore {
    SessionMap model;
    std::int64_t total_files = 0;
    std::int64_t total_bytes = 0;
  };
  std::optional<ScanRestore> scan_restore_;  // the model as the running full scan found it
  int bg_sweeps_ = 0;  // background sweeps running; a download run waits for them to end
  std::function<void()> auto_wake_;  // auto mode's "Restart Scan"; set while it exists

  mutable std::mutex counters_mutex_;
  ProgressCounters counters_;

  std::mutex device_locks_mutex_;  // guards device_locks_
  std::map<std::string, std::shared_ptr<std::mutex>> device_locks_;
};

}  // namespace zek
