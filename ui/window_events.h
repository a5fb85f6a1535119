#pragma once

// The collector's events, moved to the window thread. Workers report from their own
// threads; this adapter posts every event to the window (the log line's buffer append is
// the one exception: it happens at once, on the caller's thread, as the log requires) and
// never calls back into the collector. Row updates and progress are merged on the way: a
// burst of progress ticks from ten transfers becomes one hand-over per event-loop turn, with
// only the newest tick of each row and the newest counters kept.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "collect/events.h"

namespace zek {

// What the window does with each event, on the window thread unless said otherwise.
class WindowEventSink {
 public:
  virtual ~WindowEventSink() = default;
  // Any thread: appends to the log buffer at once and posts the status-bar text itself.
  virtual void on_log_line(const std::string& text) = 0;
  virtual void on_status(const std::string& text, const std::string& color_key) = 0;
  virtual void on_status_dot(const std::string& color_key, bool pulse) = 0;
  virtual void on_buttons_busy(bool busy) = 0;
  // The rows changed since the last hand-over, in arrival order (a row's progress ticks
  // folded into its newest one).
  virtual void on_rows_changed(const std::vector<RowUpdate>& updates) = 0;
  virtual void on_table_cleared() = 0;
  virtual void on_rebuild_table() = 0;
  virtual void on_chip_status(const std::string& ip, ChipStatus status) = 0;
  virtual void on_device_chips(const std::vector<MychronDevice>& devices) = 0;
  virtual void on_device_count(const std::vector<MychronDevice>& devices) = 0;
  virtual void on_device_recovered(const std::string& ip) = 0;
  virtual void on_device_badge(const std::string& ip, Badge badge) = 0;
  virtual void on_sidebar_changed() = 0;
  virtual void on_new_device_notice(const MychronDevice& device) = 0;
  virtual void on_progress_changed(const ProgressCounters& counters) = 0;
  virtual void on_stats_changed(const ProgressCounters& counters) = 0;
  virtual void on_stats_text(const std::string& text) = 0;
  virtual void on_download_ended(const DownloadSummary& summary) { (void)summary; }
};

class WindowEvents : public CollectorEvents {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // `post` queues an action on the window thread (safe from any thread).
  WindowEvents(Post post, WindowEventSink& sink);

  // After this no posted action reaches the sink (the window is going away).
  void detach();

  void log_line(const std::string& text) override;
  void status(const std::string& text, const std::string& color_key) override;
  void status_dot(const std::string& color_key, bool pulse) override;
  void buttons_busy(bool busy) override;
  void row_changed(const RowUpdate& update) override;
  void table_cleared() override;
  void rebuild_table() override;
  void chip_status(const std::string& ip, ChipStatus status) override;
  void device_chips(const std::vector<MychronDevice>& devices) override;
  void device_count(const std::vector<MychronDevice>& devices) override;
  void device_recovered(const std::string& ip) override;
  void device_badge(const std::string& ip, Badge badge) override;
  void sidebar_changed() override;
  void new_device_notice(const MychronDevice& device) override;
  void progress_changed(const ProgressCounters& counters) override;
  void stats_changed(const ProgressCounters& counters) override;
  void stats_text(const std::string& text) override;
  void download_ended(const DownloadSummary& summary) override;

 private:
  // Runs `action` on the window thread with the sink, unless detached by then.
  void to_window(std::function<void(WindowEventSink&)> action);
  // Rows and counters gathered for one hand-over. A batch stays open for merging until any
  // other event is posted after it, so the window sees every event in the order it came.
  struct Batch {
    std::vector<RowUpdate> rows;
    std::map<std::string, std::size_t> tick_at;  // row key -> index of its pending bare tick
    std::optional<ProgressCounters> progress;
    std::optional<ProgressCounters> stats;
    bool taken = false;  // handed over: later events open a new batch
  };
  // The open batch, made and queued for hand-over when none is open. Caller holds mutex_.
  Batch& open_batch_locked();

  Post post_;
  std::shared_ptr<WindowEventSink*> sink_;  // nulled by detach; shared with posted actions
  std::shared_ptr<std::mutex> sink_mutex_;

  std::mutex mutex_;  // guards open_ and every post (posting order is event order)
  std::shared_ptr<Batch> open_;
};

}  // namespace zek
