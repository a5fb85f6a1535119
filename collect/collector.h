#pragma once

// The collector: manual scans and manual downloads without any widget. The window and the
// command line both drive it and render its events (collect/events.h).
//
// Threads. Each user operation (`_on_scan`, `_on_scan_device_clicked`, `_on_download_all`,
// `_on_download_selected`, `_on_download_device_clicked`, `_on_download_keys`) checks its
// refusal rule on the caller's thread, sets the running flag and runs its worker on a new
// thread; `wait_idle` blocks until every operation has ended. A full scan lists its dashes
// on one thread per dash, a download run transfers on one thread per dash. `close` (the
// window is closing) clears the running flag, which every worker checks before its next
// session, and joins every thread; the destructor does the same.
//
// Locks. One lock per dash address (`_get_device_lock`) serialises every conversation this
// process has with a dash; locks are taken one at a time. The session model has its own
// lock (SessionModel); the progress counters another; the engine's configuration and
// history their own (MychronDownloader).

#include <atomic>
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

namespace zek {

class MychronDownloader;

// What one download run did, for a front end that reports outcomes (the command line).
struct DownloadSummary {
  int requested = 0;                  // sessions in the work list
  int saved = 0;                      // transferred and recorded in this run
  int already = 0;                    // skipped: the history holds them
  std::vector<std::string> failed;    // row keys of sessions not saved
  bool cancelled = false;
};

class Collector {
 public:
  Collector(MychronDownloader& engine, DashNetwork& network,
            std::shared_ptr<CollectorEvents> events);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // ---- Shared with auto mode and the device dialogs -----------------------------------
  std::shared_ptr<std::mutex> _get_device_lock(const std::string& ip);
  std::vector<std::string> _owned_ips() const;
  std::vector<std::string> _rescue_missing_setup_devices(const std::vector<std::string>& missing);
  std::vector<MychronDevice> _fallback_unrestricted_sweep();
  void _report_zero_found(bool rs3_running);
  void _log_port_open_findings();
  void _apply_session_label_to_local_file(const std::filesystem::path& path);

  // ---- User operations (front end's thread); a refusal means nothing started -----------
  // Scan button: starts a fresh scan, or cancels the running sweep and restarts when the
  // current operation has ended.
  void _on_scan();
  std::optional<Refusal> _on_scan_device_clicked(const std::string& ip);
  std::optional<Refusal> _on_download_all();
  std::optional<Refusal> _on_download_selected(const std::vector<std::string>& selected_ids,
                                               const std::vector<TableRow>& table);
  std::optional<Refusal> _on_download_device_clicked(const std::string& ip);
  // A download run over these row keys (the front end chose them); force downloads
  // sessions the history holds again.
  std::optional<Refusal> _on_download_keys(const std::vector<std::string>& keys, bool force);

  // ---- Workers (run on the calling thread; the running flag must be set) --------------
  void _scan_worker();
  void _scan_single_device_worker(const std::string& ip);
  void _scan_and_download_worker();
  DownloadSummary _download_worker(const std::optional<std::vector<std::string>>& keys,
                                   bool force);

  // Blocks until no operation runs and every worker thread has ended.
  void wait_idle();
  // The front end is going away: running work stops before its next session.
  void close();

  // ---- State ----------------------------------------------------------------------------
  bool is_running() const { return is_running_.load(); }
  // Auto mode sets these; the manual operations refuse or adapt to them.
  void set_auto_mode(bool on, bool scan_only);
  bool auto_mode() const { return auto_mode_.load(); }

  SessionModel& model() { return model_; }
  DeviceInventory& inventory() { return inventory_; }
  ProgressCounters counters() const;
  std::set<std::pair<std::string, std::string>> fresh_downloads() const;
  std::vector<MychronDevice> scan_devices() const;
  // Outcome of the last download run.
  DownloadSummary last_download_summary() const;
  // Table inputs from the configuration plus this run's state (focus, sort, fresh, auto).
  TableInputs table_inputs() const;
  // Subnet for scans instead of the configured one (the command line's --subnet).
  void set_subnet_override(std::optional<std::string> subnet);

  // Row update: records downloads of this run, then tells the front end.
  void _update_file_row(const RowUpdate& update);

 private:
  friend class AutoMode;  // auto mode shares the counters, the log and the scan helpers

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  bool begin_operation();  // sets the running flag; false when already set
  void end_operation();    // clears it, buttons idle, wakes waiters
  // Ends the operation however the worker leaves.
  struct OperationEnd {
    Collector& c;
    explicit OperationEnd(Collector& collector) : c(collector) {}
    ~OperationEnd() { c.end_operation(); }
  };
  void start_scan_with_flag();
  void spawn(std::string name, std::function<void()> body);
  void reap_finished();

  void _fetch_device(MychronDevice device, bool with_setup, std::mutex& scan_lock);
  void _bg_sweep(std::vector<std::string> setup_ips);
  void _download_device_sessions(const std::vector<SessionEntry>& entries, bool force,
                                 DownloadSummary& summary, std::mutex& summary_lock);
  void _start_fresh_scan();

  void _update_device_chips(const std::vector<MychronDevice>& devices);
  void _update_device_count(const std::vector<MychronDevice>& devices);
  void log(const std::string& text);
  void status(const std::string& text, const char* color);
  void dot(const char* color, bool pulse);
  void refresh_progress();
  void refresh_stats();
  std::optional<std::string> subnet_for_scan() const;

  MychronDownloader& engine_;
  DashNetwork& net_;
  std::shared_ptr<CollectorEvents> events_;
  DeviceInventory inventory_;
  SessionModel model_;

  std::atomic<bool> is_running_{false};
  std::atomic<bool> auto_mode_{false};
  std::atomic<bool> auto_scan_only_{false};
  std::atomic<bool> closing_{false};
  std::function<void()> auto_wake_;  // auto mode's "Restart Scan"; set while it exists

  mutable std::mutex state_mutex_;  // guards what follows, and the condition below
  std::condition_variable state_cv_;
  std::list<Worker> workers_;
  int active_operations_ = 0;
  std::set<std::pair<std::string, std::string>> fresh_downloads_;
  std::vector<MychronDevice> scan_devices_;
  std::optional<std::string> subnet_override_;
  DownloadSummary last_summary_;

  mutable std::mutex counters_mutex_;
  ProgressCounters counters_;

  std::mutex device_locks_lock_;  // _device_locks_lock
  std::map<std::string, std::shared_ptr<std::mutex>> device_locks_;
};

}  // namespace zek
