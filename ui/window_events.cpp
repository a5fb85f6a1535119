/*
 * Turns collector calls into closures queued through post_, each of which looks up the sink when
 * it runs, not when it is queued. Plain events get one closure each through to_window, while rows
 * and counters are written into a shared Batch whose closure was queued when the batch was opened.
 * mutex_ covers the batch and the posting; sink_mutex_ covers the sink pointer, which closures
 * co-own so that they can outlive this object.
 */
#include "ui/window_events.h"

#include <utility>

namespace zek {

WindowEvents::WindowEvents(Post post, WindowEventSink& sink)
    : post_(std::move(post)),
      sink_(std::make_shared<WindowEventSink*>(&sink)),
      sink_mutex_(std::make_shared<std::mutex>()) {}

// The lock waits out a log line in progress on another thread, since log_line holds it through the
// sink call. Posted actions release it before calling the sink, so a sink method run by one of
// them can call detach without deadlock.
void WindowEvents::detach() {
  std::lock_guard lock(*sink_mutex_);
  *sink_ = nullptr;
}

void WindowEvents::to_window(std::function<void(WindowEventSink&)> action) {
  std::lock_guard lock(mutex_);
  open_.reset();  // rows after this event go into a batch handed over after it
  post_([sink = sink_, guard = sink_mutex_, action = std::move(action)] {
    WindowEventSink* target = nullptr;
    {
      std::lock_guard hold(*guard);
      target = *sink;
    }
    if (target) action(*target);
  });
}

void WindowEvents::log_line(const std::string& text) {
  std::lock_guard lock(*sink_mutex_);
  if (*sink_) (*sink_)->on_log_line(text);
}

void WindowEvents::status(const std::string& text, const std::string& color_key) {
  to_window([text, color_key](WindowEventSink& s) { s.on_status(text, color_key); });
}

void WindowEvents::status_dot(const std::string& color_key, bool pulse) {
  to_window([color_key, pulse](WindowEventSink& s) { s.on_status_dot(color_key, pulse); });
}

void WindowEvents::buttons_busy(bool busy) {
  to_window([busy](WindowEventSink& s) { s.on_buttons_busy(busy); });
}

void WindowEvents::row_changed(const RowUpdate& update) {
  std::lock_guard lock(mutex_);
  Batch& batch = open_batch_locked();
  // An update that carries anything besides a percentage counts as a state change and keeps its
  // own entry, even when it has a percentage too.
  const bool bare_tick = update.percent && !update.status && !update.saved_to &&
                         !update.fail_reason && !update.laps && !update.best;
  const std::string key = update.row_key();
  if (bare_tick) {
    // A newer tick replaces the row's pending one: only the latest percentage is drawn.
    if (auto it = batch.tick_at.find(key); it != batch.tick_at.end()) {
      // Ticks of 10 and 40 for one row leave a single entry holding 40; with a status change
      // between them, three entries remain: 10, the status, 40.
      batch.rows[it->second].percent = update.percent;
      return;
    }
    // The size before the push_back below is the index the new entry will get. Rows are only
    // appended while the batch is open, so stored indices stay valid.
    batch.tick_at[key] = batch.rows.size();
  } else {
    // A state change after a pending tick lands after it; a later tick starts anew.
    batch.tick_at.erase(key);
  }
  batch.rows.push_back(update);
}

void WindowEvents::progress_changed(const ProgressCounters& counters) {
  std::lock_guard lock(mutex_);
  open_batch_locked().progress = counters;
}

void WindowEvents::stats_changed(const ProgressCounters& counters) {
  std::lock_guard lock(mutex_);
  open_batch_locked().stats = counters;
}

WindowEvents::Batch& WindowEvents::open_batch_locked() {
  if (open_ && !open_->taken) return *open_;
  open_ = std::make_shared<Batch>();
  // post_ runs with mutex_ held, so it must queue this closure and not run it inline, as the
  // closure locks the same mutex. The batch is co-owned, so resetting open_ does not lose its
  // rows. mutex_ is captured as a plain pointer, which is why detach has to come before this
  // object is destroyed.
  post_([batch = open_, events_mutex = &mutex_, sink = sink_, guard = sink_mutex_] {
    WindowEventSink* target = nullptr;
    {
      std::lock_guard hold(*guard);
      target = *sink;
    }
    if (!target) return;  // detached: the events object itself may be gone
    Batch mine;
    {
      // Workers may still be adding to this batch until it is taken here.
      std::lock_guard hold(*events_mutex);
      // Moving the contents out lets the sink run without mutex_, so workers are not held up and a
      // sink method may report events itself.
      mine = std::move(*batch);
      batch->taken = true;
    }
    // Within one batch rows go first, then progress, then stats, whatever order they arrived in.
    if (!mine.rows.empty()) target->on_rows_changed(mine.rows);
    if (mine.progress) target->on_progress_changed(*mine.progress);
    if (mine.stats) target->on_stats_changed(*mine.stats);
  });
  return *open_;
}

void WindowEvents::table_cleared() {
  to_window([](WindowEventSink& s) { s.on_table_cleared(); });
}

void WindowEvents::rebuild_table() {
  to_window([](WindowEventSink& s) { s.on_rebuild_table(); });
}

void WindowEvents::chip_status(const std::string& ip, ChipStatus status) {
  to_window([ip, status](WindowEventSink& s) { s.on_chip_status(ip, status); });
}

void WindowEvents::device_chips(const std::vector<MychronDevice>& devices) {
  to_window([devices](WindowEventSink& s) { s.on_device_chips(devices); });
}

void WindowEvents::device_count(const std::vector<MychronDevice>& devices) {
  to_window([devices](WindowEventSink& s) { s.on_device_count(devices); });
}

void WindowEvents::device_recovered(const std::string& ip) {
  to_window([ip](WindowEventSink& s) { s.on_device_recovered(ip); });
}

void WindowEvents::device_badge(const std::string& ip, Badge badge) {
  to_window([ip, badge](WindowEventSink& s) { s.on_device_badge(ip, badge); });
}

void WindowEvents::sidebar_changed() {
  to_window([](WindowEventSink& s) { s.on_sidebar_changed(); });
}

void WindowEvents::new_device_notice(const MychronDevice& device) {
  to_window([device](WindowEventSink& s) { s.on_new_device_notice(device); });
}

void WindowEvents::stats_text(const std::string& text) {
  to_window([text](WindowEventSink& s) { s.on_stats_text(text); });
}

void WindowEvents::download_ended(const DownloadSummary& summary) {
  to_window([summary](WindowEventSink& s) { s.on_download_ended(summary); });
}

}  // namespace zek
