#pragma once

// Auto mode: a scanner thread ("AutoScanner") that every few minutes pings the team's
// dashes, lists them and queues every new session, and a downloader thread
// ("AutoDownloader") that transfers the queued sessions on a pool of ten "AutoDL" threads,
// several dashes at once and one session at a time per dash. Auto Scan runs the scanner
// alone and only marks new sessions.
//
// Each start builds a fresh run (its own stop and wake events, queue and threads): threads
// of an earlier run that are still ending keep listening to their own stop event, so a
// quick stop and start can never revive them or let them eat the new run's work. Stop does
// not wait for the threads; the destructor (or join) does.
//
// Locks: the dash lock of the collector for every listing and transfer; the cycle lock
// around the session model changes of one cycle; queued_mutex_ and downloading_mutex_ are
// leaf locks taken only around one look-up or change.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collect/auto_queue.h"
#include "collect/auto_rules.h"
#include "collect/dash_network.h"
#include "collect/events.h"
#include "collect/scan_rules.h"
#include "engine/store/retries.h"

namespace zek {

class Collector;
class MychronDownloader;

// Most transfers at once, across all dashes.
inline constexpr int AUTO_MAX_TRANSFERS = 10;

class AutoMode {
 public:
  struct Options {
    bool start_downloader = true;  // false: Auto Mode queues, nothing takes (queue tests)
    std::size_t queue_capacity = AUTO_QUEUE_CAPACITY;
    // Minutes between cycles for this object's runs instead of the configured
    // `auto_interval` (the command line's --interval; the configuration is left alone).
    std::optional<double> interval_minutes;
  };

  AutoMode(Collector& collector, MychronDownloader& engine, DashNetwork& network,
           std::shared_ptr<CollectorEvents> events);
  AutoMode(Collector& collector, MychronDownloader& engine, DashNetwork& network,
           std::shared_ptr<CollectorEvents> events, Options options);
  ~AutoMode();
  AutoMode(const AutoMode&) = delete;
  AutoMode& operator=(const AutoMode&) = delete;

  // ---- Buttons -------------------------------------------------------------------------
  void toggle_auto();       // Auto Mode: starts, or stops whichever flavour runs
  void toggle_auto_scan();  // Auto Scan: the same, for the listing-only flavour
  // Does nothing while auto mode runs, or (for Auto Mode) while start_refusal says why not.
  void start_auto(bool scan_only);
  void stop_auto();
  // Why Auto Mode cannot start now: a manual scan or download holds the running flag, which
  // Auto Mode would take over (and that operation's end would then clear under it). Auto
  // Scan takes no flag and is never refused.
  std::optional<Refusal> start_refusal(bool scan_only) const;
  // "Restart Scan" while auto mode runs: one early cycle.
  void wake();
  // The interval the next cycle waits: the run's own (Options) or the configured one, the
  // default when that is not usable.
  UsableInterval cycle_interval() const;
  // The heartbeat heard a Setup dash come online (first seen, or back after being offline):
  // while auto mode runs it is listed and its new sessions queued at once, instead of at the
  // next cycle. One listing per arrival; the normal cycles go on.
  void dash_arrived(const std::string& ip);

  // ---- State ---------------------------------------------------------------------------
  bool auto_mode() const { return auto_mode_.load(); }
  bool auto_scan_only() const { return auto_scan_only_.load(); }
  int cycle_count() const;  // cycles begun since this object was made
  std::set<std::string> queued_keys() const;
  AutoStatus combined_status() const;
  // The status bar's statistics text, or nothing while a cycle scans or auto mode is off.
  std::optional<std::string> countdown_text() const;
  // True while an auto transfer job runs for this dash (its badge reads "Ongoing").
  bool has_auto_job(const std::string& ip) const;

  // ---- Waiting (command line, tests) ----------------------------------------------------
  // Until `n` cycles of the current run have finished; false on timeout or stop.
  bool wait_cycles(int n, double timeout_s);
  // Until no session is queued, waiting or transferring; false on timeout or stop (a stop
  // leaves the keys of interrupted work in place, so they would never drain).
  bool wait_drained(double timeout_s);
  // Signals every run to stop and waits for all of their threads.
  void join();

 private:
  struct Run;
  friend struct AutoModeTestAccess;

  void _signal_auto_stop();
  std::optional<std::string> _auto_countdown_update() const;

  void _auto_scanner_loop(const std::shared_ptr<Run>& run);
  void _auto_wait_next_cycle(Run& run, double seconds);
  // One cycle of the scanner: its number, its pause and the dashes it works on.
  struct Cycle {
    int number = 0;
    double interval_s = 0;
    std::vector<std::string> setup_ips;  // the Setup list, after any rescue of this cycle
    std::vector<std::string> owned;
  };
  // After a cycle's discovery: stop the run, the cycle already ended, or list its dashes.
  enum class CycleNext { stop, done, fetch };
  void _log_first_cycle_notes(const std::string& interval_warning,
                              const std::vector<std::string>& owned);
  CycleNext _setup_cycle_devices(const std::shared_ptr<Run>& run, Cycle& cycle,
                                 nlohmann::ordered_json config,
                                 std::vector<MychronDevice>& devices);
  std::vector<std::string> _ping_setup_dashes(const Cycle& cycle, std::set<std::string>& arriving);
  bool _rescue_silent_setup_dashes(const std::vector<std::string>& setup_ips,
                                   std::vector<std::string>& responding);
  CycleNext _subnet_cycle_devices(Run& run, const Cycle& cycle,
                                  std::vector<MychronDevice>& devices);
  int _fetch_cycle_devices(Run& run, const std::vector<MychronDevice>& devices);
  void _fetch_and_enqueue(Run& run, MychronDevice device, std::mutex& cycle_lock,
                          int& cycle_queued);
  std::optional<std::vector<SessionInfo>> _auto_list_dash(Run& run, MychronDevice& device);
  // What one dash's listing did to the queue.
  struct AutoListingCounts {
    int new_to_list = 0;
    int already_downloaded = 0;
    int already_queued = 0;
    int queued = 0;
    int found = 0;
  };
  AutoListingCounts _auto_queue_listed(Run& run, const MychronDevice& bare,
                                       const std::vector<SessionInfo>& sessions,
                                       const std::string& label, bool hide_empty);
  static std::string _auto_listing_line(const std::string& label, const AutoListingCounts& c);
  void _tier2_background_sweep(const std::shared_ptr<Run>& run, std::vector<std::string> exclude,
                               int cycle);
  void _auto_downloader_loop(const std::shared_ptr<Run>& run);
  void _download_one(Run& run, const AutoEntry& entry);
  // What the attempts at one queued session came to.
  struct AutoAttempts {
    bool tried = false;          // a transfer was attempted
    bool got_meanwhile = false;  // another run saved it while this one waited for the dash
    std::optional<std::filesystem::path> saved;
    std::optional<Failure> last_failure;  // of the last attempt, when it failed
    int attempts = 0;
  };
  void _begin_auto_job(const std::string& ip);
  AutoAttempts _auto_transfer_with_retries(Run& run, const MychronDevice& device,
                                           SessionInfo& session);
  void _auto_session_saved(const MychronDevice& device, const std::string& name,
                           const SessionInfo& session, const std::filesystem::path& saved);
  void _auto_session_failed(const MychronDevice& device, const std::string& name,
                            const AutoAttempts& outcome);
  void _auto_update_combined_status(const Run& run);
  void finish_cycle(Run& run, double interval_s);
  void release_key(const std::string& key);
  void badge(const std::string& ip, Badge state);

  std::shared_ptr<Run> current() const;
  void log(const std::string& text);

  Collector& collector_;
  MychronDownloader& engine_;
  DashNetwork& net_;
  std::shared_ptr<CollectorEvents> events_;
  Options options_;

  std::atomic<bool> auto_mode_{false};
  std::atomic<bool> auto_scan_only_{false};
  std::atomic<int> auto_cycle_count_{0};

  mutable std::mutex runs_mutex_;  // guards runs_ and the condition below
  std::condition_variable runs_cv_;
  std::vector<std::shared_ptr<Run>> runs_;  // the last one is current while auto mode runs

  mutable std::mutex queued_mutex_;
  std::condition_variable queued_cv_;
  std::set<std::string> queued_keys_;

  mutable std::mutex downloading_mutex_;
  std::set<std::string> downloading_ips_;

  std::mutex arrivals_mutex_;
  std::set<std::string> arrivals_;  // dashes whose arrival listing runs now
  std::mutex arrival_cycle_lock_;   // the cycle lock of arrival listings

  std::mutex wedged_mutex_;
  std::set<std::string> wedged_;  // dashes this run marked "RESTART DASH"
};

}  // namespace zek
