// The controller's side of the Day sheet view: where its sessions, lap times and export folder
// come from, and switching between it and the session table.

#include <QTimer>
#include <QVBoxLayout>

#include "collect/day_sheet_source.h"
#include "ui/day_sheet_view.h"
#include "ui/mychron_gui.h"
#include "ui/session_bar.h"

namespace zek {

namespace {
// A burst of filed sessions (Download All) rebuilds the sheet once.
constexpr int kDaySheetRefreshDelayMs = 400;
}  // namespace

void MychronGUI::build_day_sheet_view() {
  // Without the slot there is nothing to build into, so build_frame creates it just before calling
  // here.
  if (!day_sheet_slot_) return;
  auto* box = new QVBoxLayout(day_sheet_slot_);
  box->setContentsMargins(0, 0, 0, 0);
  DaySheetHooks hooks;
  // The hooks capture this and run when the view calls them, so each call reads the model's
  // snapshot of that moment, not the one at build time.
  hooks.sessions = [this] {
    return day_sheet_sessions(*downloader_, stack_->model().snapshot());
  };
  hooks.export_folder = [this](const DaySheet& sheet) {
    return day_sheet_export_folder(*downloader_, sheet);
  };
  // The hook stays unset unless the options supply a folder chooser.
  if (gui_options_.choose_folder) {
    hooks.choose_folder = [this](const std::filesystem::path& start) {
      return gui_options_.choose_folder("Export day sheet", start);
    };
  }
  hooks.lap_times = [](const SheetSession& session) { return sheet_lap_times(session); };
  hooks.log = [this](const std::string& text) { log_message(text); };
  hooks.status = [this](const std::string& text, const std::string& color) {
    update_status(text, color);
  };
  day_sheet_ = new DaySheetView(day_sheet_slot_, std::move(hooks));
  box->addWidget(day_sheet_);
  // Comes after day_sheet_ is set, so a sheet that starts out shown is also refreshed here.
  show_day_sheet(day_sheet_shown_);
}

// Table and sheet swap visibility together, so one hides as the other shows. The session bar's
// view buttons also call this, with false, before changing the table's view.
void MychronGUI::show_day_sheet(bool shown) {
  day_sheet_shown_ = shown;
  if (table_slot_) table_slot_->setVisible(!shown);
  if (day_sheet_slot_) day_sheet_slot_->setVisible(shown);
  if (session_bar_) session_bar_->set_day_sheet_active(shown, view_mode_);
  if (shown && day_sheet_) day_sheet_->refresh();
}

void MychronGUI::on_day_sheet_toggle() {
  // Flips the flag first, so the log line below names the view just switched to.
  show_day_sheet(!day_sheet_shown_);
  log_message(day_sheet_shown_ ? "View: day sheet" : view_mode_ == ViewMode::by_time
                                                         ? "View: by time (chronological)"
                                                         : "View: by driver");
}

void MychronGUI::refresh_day_sheet_soon() {
  // A call while a refresh is waiting is dropped: the waiting one reads the sessions when it
  // fires.
  if (!day_sheet_shown_ || day_sheet_refresh_queued_ || !root_) return;
  day_sheet_refresh_queued_ = true;
  QTimer::singleShot(kDaySheetRefreshDelayMs, root_, [this] {
    day_sheet_refresh_queued_ = false;
    // Checked again because the user may have left the sheet during the delay.
    if (day_sheet_shown_ && day_sheet_) day_sheet_->refresh();
  });
}

}  // namespace zek
