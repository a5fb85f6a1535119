#pragma once

// What the collector tells its front end. The window renders these events on its own
// thread; the command line prints them. Events arrive on whatever thread the collector's
// work runs on, so a front end must hand them to its own thread (the window posts them)
// and must not call back into the collector from inside a handler.
//
// Colours travel as palette keys ("accent", "warning", "success", "error", "text_secondary",
// "text_muted"), never as toolkit values.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collect/states.h"
#include "engine/protocol/records.h"

namespace zek {

// Palette keys the collector uses.
namespace palette {
inline constexpr const char* ACCENT = "accent";
inline constexpr const char* WARNING = "warning";
inline constexpr const char* SUCCESS = "success";
inline constexpr const char* ERR = "error";  // not ERROR: a Windows macro
inline constexpr const char* TEXT_SECONDARY = "text_secondary";
inline constexpr const char* TEXT_MUTED = "text_muted";
}  // namespace palette

// One session row changed in place. Every field but the key is optional: only what is set
// changes; `percent` alone is a progress tick. Built with designated initializers:
//   RowUpdate{.ip = ip, .filename = name, .status = RowState::downloading}
struct RowUpdate {
  std::string ip;
  std::string filename;
  std::optional<RowState> status = {};
  std::optional<std::string> saved_to = {};
  std::optional<double> percent = {};
  std::optional<std::string> fail_reason = {};
  std::optional<std::int64_t> laps = {};
  std::optional<std::string> best = {};

  std::string row_key() const { return ip + "_" + filename; }
};

// The counters behind the status bar's overall progress and statistics.
struct ProgressCounters {
  std::int64_t total_files = 0;
  std::int64_t total_bytes = 0;
  std::int64_t downloaded_count = 0;  // done rows: saved now or already in the history
  std::int64_t downloaded_bytes = 0;
  // What this run saved itself: the statistics and the run's closing line count these, never
  // the sessions that were on disk before it.
  std::int64_t saved_count = 0;
  std::int64_t saved_bytes = 0;
  std::optional<std::chrono::steady_clock::time_point> start_time = {};
  bool is_running = false;
  bool scan_in_progress = false;
};

// What one download run did: the command line's closing line, the window's status line and
// its Retry failed.
struct DownloadSummary {
  int requested = 0;                    // sessions in the work list
  int saved = 0;                        // transferred and recorded in this run
  int already = 0;                      // skipped: the history holds them
  std::vector<std::string> failed;      // row keys of sessions not saved
  std::vector<std::string> failed_ips;  // the dashes those were on, first failure first
  bool cancelled = false;
};

// "6 saved, 13 already downloaded, 4 failed": what the run did, in the words the command line
// and the window both print.
std::string download_summary_text(const DownloadSummary& summary);

class CollectorEvents {
 public:
  virtual ~CollectorEvents() = default;

  // A log line, as the user reads it.
  virtual void log_line(const std::string& text) { (void)text; }
  // Header status text and its colour.
  virtual void status(const std::string& text, const std::string& color_key) {
    (void)text;
    (void)color_key;
  }
  // Status dot colour, pulsing or steady.
  virtual void status_dot(const std::string& color_key, bool pulse) {
    (void)color_key;
    (void)pulse;
  }
  // The action buttons go busy (a manual operation runs) or back to idle.
  virtual void buttons_busy(bool busy) { (void)busy; }

  // One session row changed.
  virtual void row_changed(const RowUpdate& update) { (void)update; }
  // Every table row is gone (a full scan starts from nothing).
  virtual void table_cleared() {}
  // The model changed: rebuild the table from the collector's model.
  virtual void rebuild_table() {}

  // A scan's verdict on one dash, for its badge.
  virtual void chip_status(const std::string& ip, ChipStatus status) {
    (void)ip;
    (void)status;
  }
  // A scan reported these dashes, each connected or not (Setup mode), for their badges.
  virtual void device_chips(const std::vector<MychronDevice>& devices) { (void)devices; }
  // A scan without Setup found these dashes; each is online.
  virtual void device_count(const std::vector<MychronDevice>& devices) { (void)devices; }
  // A listing succeeded on a dash whose badge read "RESTART DASH": it is online again.
  virtual void device_recovered(const std::string& ip) { (void)ip; }
  // Auto mode set a dash's badge: ongoing while it transfers, online after (the front end
  // gates it by presence), wedged when it needs a power cycle.
  virtual void device_badge(const std::string& ip, Badge badge) {
    (void)ip;
    (void)badge;
  }
  // Names or the inventory changed: redraw the devices sidebar.
  virtual void sidebar_changed() {}
  // A dash outside this laptop's list turned up (at most one notice per dash and run is
  // the front end's rule).
  virtual void new_device_notice(const MychronDevice& device) { (void)device; }

  // The overall progress (files of the run) or the statistics changed.
  virtual void progress_changed(const ProgressCounters& counters) { (void)counters; }
  virtual void stats_changed(const ProgressCounters& counters) { (void)counters; }
  // The statistics label shows this text instead (auto mode's countdown).
  virtual void stats_text(const std::string& text) { (void)text; }
  // A manual download run ended (after its last row and status, before the buttons go idle).
  virtual void download_ended(const DownloadSummary& summary) { (void)summary; }
};

}  // namespace zek
