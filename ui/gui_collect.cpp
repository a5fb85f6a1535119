// The collector behind the window: the one stack the window drives, its events on the window
// thread, the bottom bar's handlers and the refusals they may meet.

#include <algorithm>

#include <QLabel>
#include <QPushButton>

#include "collect/auto_stack.h"
#include "ui/mychron_gui.h"
#include "ui/session_pane.h"
#include "ui/sidebar_pane.h"
#include "ui/bottom_bar_pane.h"
#include "ui/status_bar_pane.h"
#include "ui/theme.h"
#include "ui/widgets/progress_bar.h"

namespace zek {

void MychronGUI::build_stack() {
  events_ = std::make_shared<WindowEvents>(
      [this](std::function<void()> action) { post_to_window(0, std::move(action)); }, *this);
  stack_ = std::make_unique<AutoStack>(*downloader_, events_);
}

void MychronGUI::close_stack() {
  if (!stack_) return;
  stack_->close();
  join_workers();  // their conversations end with the stack's; nothing new starts
  if (events_) events_->detach();
}

// ---- What the stack reports, on the window thread ------------------------------------------

void MychronGUI::on_log_line(const std::string& text) { log_message(text); }

void MychronGUI::on_status(const std::string& text, const std::string& color_key) {
  update_status(text, color_key);
}

void MychronGUI::on_status_dot(const std::string& color_key, bool pulse) {
  update_status_dot(color_key, pulse);
}

void MychronGUI::on_buttons_busy(bool busy) {
  set_buttons_state(!busy);
  refresh_auto_buttons();
  refresh_run_button();
}

void MychronGUI::on_rows_changed(const std::vector<RowUpdate>& updates) {
  for (const auto& u : updates) update_file_row(u);
  note_auto_rows(updates);
}

void MychronGUI::on_table_cleared() {
  session_pane_->clear();
  refresh_run_button();
}

void MychronGUI::on_download_ended(const DownloadSummary& summary) {
  (void)summary;  // the stack keeps the failures Retry failed takes
  refresh_run_button();
}

void MychronGUI::on_rebuild_table() { rebuild_tree(); }

void MychronGUI::on_chip_status(const std::string& ip, ChipStatus status) {
  stack_->scan_status(ip, status);
}

void MychronGUI::on_device_chips(const std::vector<MychronDevice>& devices) {
  stack_->device_chips(devices);
}

void MychronGUI::on_device_count(const std::vector<MychronDevice>& devices) {
  stack_->device_count(devices);
}

void MychronGUI::on_device_recovered(const std::string& ip) {
  stack_->device_recovered(ip);
}

void MychronGUI::on_device_badge(const std::string& ip, Badge badge) {
  stack_->auto_badge(ip, badge);
  note_auto_badge(ip, badge);
}

void MychronGUI::on_sidebar_changed() {
  // Many badge changes in one turn draw the sidebar once.
  if (sidebar_render_queued_) return;
  sidebar_render_queued_ = true;
  post_to_window(0, [this] {
    sidebar_render_queued_ = false;
    render_devices_sidebar();
  });
}

void MychronGUI::on_new_device_notice(const MychronDevice& device) {
  if (!stack_->claim_new_device_notice(device.ip)) return;  // one notice per run
  show_new_device_toast(device);
}

void MychronGUI::on_progress_changed(const ProgressCounters& counters) {
  counters_ = counters;
  update_overall_progress();
}

void MychronGUI::on_stats_changed(const ProgressCounters& counters) {
  counters_ = counters;
  update_stats_bar();
}

void MychronGUI::on_stats_text(const std::string& text) {
  status_bar_->show_text(QString::fromStdString(text));
  // Auto mode's countdown starts here and runs itself down once a second.
  if (countdown_queued_) return;
  countdown_queued_ = true;
  post_to_window(1000, [this] { auto_countdown_update(); });
}

void MychronGUI::auto_countdown_update() {
  countdown_queued_ = false;
  // Nothing while auto mode is off or a cycle scans; the cycle's end starts it again.
  auto text = stack_ ? stack_->countdown_text() : std::nullopt;
  if (!text) return;
  status_bar_->show_text(QString::fromStdString(*text));
  countdown_queued_ = true;
  post_to_window(1000, [this] { auto_countdown_update(); });
}

// ---- Bottom bar -----------------------------------------------------------------------------

void MychronGUI::show_refusal(const std::optional<Refusal>& refusal) {
  if (!refusal) return;
  // Outcomes of the user's own actions belong to the status bar: a line the user can read
  // without a box to dismiss, kept in the log for later.
  // The whole instruction, not just its title: "No Selection" alone does not say what to do.
  std::string text =
      refusal->title.empty() ? refusal->text : refusal->title + " \u2014 " + refusal->text;
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  update_status(line, "warning");
  log_message(text);
}

void MychronGUI::on_scan() {
  stack_->scan();
  refresh_scan_button_label();
}

void MychronGUI::on_download_all() { show_refusal(stack_->download_all()); }

void MychronGUI::on_download_selected() {
  show_refusal(stack_->download_selected(session_pane_->selected_ids(), session_pane_->rows()));
}

void MychronGUI::on_scan_device_clicked(const std::string& ip) {
  show_refusal(stack_->scan_one(ip));
}

void MychronGUI::on_download_device_clicked(const std::string& ip) {
  show_refusal(stack_->download_dash(ip));
}

void MychronGUI::on_auto_toggle() {
  if (auto refusal = stack_->auto_start_refusal(false)) {
    show_refusal(refusal);
    return;
  }
  stack_->toggle_auto();
  refresh_auto_buttons();
  refresh_scan_button_label();
}

void MychronGUI::on_auto_scan_toggle() {
  stack_->toggle_auto_scan();
  refresh_auto_buttons();
  refresh_scan_button_label();
}

void MychronGUI::on_stop() {
  if (!stack_ || !stack_->manual_running()) return;
  update_status("Stopping\u2026", "warning");
  stack_->stop();
}

void MychronGUI::on_escape() {
  if (!stack_) return;
  if (stack_->manual_running()) {
    on_stop();
    return;
  }
  if (!stack_->auto_mode()) return;
  // Auto mode runs unattended: a stray key must not end it without a word.
  const std::string what = stack_->auto_scan_only() ? "Auto Scan" : "Auto Mode";
  if (!confirm("Stop " + what, what + " is running. Stop it?")) return;
  if (!stack_->auto_mode()) return;  // it ended while the question was open
  stack_->stop_auto();
  refresh_auto_buttons();
  refresh_scan_button_label();
}

void MychronGUI::on_retry_failed(const std::optional<std::string>& ip) {
  show_refusal(stack_->retry_failed(ip));
}

void MychronGUI::refresh_run_button() {
  if (!stack_ || !bottom_bar_) return;
  if (stack_->manual_running()) {
    bottom_bar_->show_run_button(BottomBarPane::RunButton::stop);
    return;
  }
  const std::size_t failed = is_running() ? 0 : stack_->failed_keys().size();
  bottom_bar_->show_run_button(failed ? BottomBarPane::RunButton::retry_failed
                                      : BottomBarPane::RunButton::download_selected,
                               failed);
}

void MychronGUI::refresh_auto_buttons() {
  if (!stack_) return;
  const bool on = stack_->auto_mode();
  const bool scan_only = on && stack_->auto_scan_only();
  bottom_bar_->show_auto(on && !scan_only, scan_only);
}

void MychronGUI::refresh_scan_button_label() {
  if (!stack_) return;
  bottom_bar_->show_scan_busy(stack_->auto_mode() || stack_->is_running());
}

}  // namespace zek
