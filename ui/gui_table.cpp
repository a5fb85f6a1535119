// The controller's side of the session table: the pane's hooks, rebuilds from the collector's
// model, row updates, the session bar's view, sort, filter and clear buttons, and the device
// menu shared with the sidebar. The pane (ui/session_pane.h) owns the model and the view.

#include <QMenu>

#include "collect/column_order.h"
#include "collect/table_view.h"
#include "engine/store/settings.h"
#include "ui/mychron_gui.h"
#include "ui/sidebar_pane.h"
#include "ui/session_bar.h"
#include "ui/session_pane.h"
#include "ui/status_bar_pane.h"

namespace zek {

void MychronGUI::build_session_pane() {
  SessionTableView::Hooks hooks;
  hooks.sort_toggle = [this] { on_sort_toggle(); };
  hooks.column_sort = [this](TableColumn column) { on_column_sort(column); };
  hooks.save_column_order = [this](const std::string& view, const ColumnOrder& order) {
    set_config_value(column_order_key(view), column_order_to_json(order));
    save_config();
  };
  hooks.log = [this](const std::string& text) { log_message(text); };
  hooks.status = [this](const std::string& text, const std::string& color) {
    update_status(text, color);
  };
  hooks.device_menu = [this](const QPoint& pos, const std::string& ip, const std::string& name,
                             std::size_t shown) { popup_device_menu(pos, ip, name, shown); };
  hooks.friendly_name = [this](const std::string& ip) { return friendly(ip); };
  hooks.open_path = [this](const std::filesystem::path& p, std::string* error) {
    return open_path(p, error);
  };
  hooks.reveal_path = [this](const std::filesystem::path& p, std::string* error) {
    if (gui_options_.reveal_path) return gui_options_.reveal_path(p, error);
    return open_path(p.parent_path(), error);
  };
  hooks.file_manager_name = [this] {
    return gui_options_.file_manager_name ? gui_options_.file_manager_name()
                                          : std::string("Explorer");
  };
  session_pane_ = std::make_unique<SessionPane>(root_, std::move(hooks));
  // The heading sort of the last run; its direction starts as a first click gives it.
  const auto stored = config_value(Settings::sort_column.key);
  sort_column_ = sort_column_from(stored.is_string() ? stored.get<std::string>() : "");
  column_descending_ = first_click_descending(sort_column_);
}

std::string MychronGUI::table_view_name() const {
  return std::string(view_mode_word(view_mode_));
}

ColumnOrder MychronGUI::stored_column_order() const {
  return column_order_for(downloader_->config_snapshot(), table_view_name());
}

void MychronGUI::apply_view_columns() {
  session_pane_->show_view(table_view_name(), stored_column_order());
}

std::string MychronGUI::friendly(const std::string& ip) const {
  return stack_->friendly_name(ip);
}

// ---- Rebuild and row updates ------------------------------------------------------------------

void MychronGUI::rebuild_tree() {
  TableInputs in = stack_->table_inputs();
  in.view_mode = view_mode_word(view_mode_);
  in.sort_descending = sort_descending_;
  in.hide_downloaded = hide_downloaded_;
  in.selected_ip = sidebar_->focused_device();
  in.sort_column = sort_column_;
  in.column_descending = column_descending_;
  in.filter = filter_text_;
  session_pane_->show_rows(build_table_rows(stack_->model().snapshot(), in));
  // The last run's failures still read as such until the next run or scan.
  for (const auto& key : stack_->failed_keys())
    if (auto entry = stack_->model().find(key))
      session_pane_->update_row(RowUpdate{.ip = entry->device.ip,
                                          .filename = entry->session.filename,
                                          .status = RowState::failed});
  session_pane_->show_sort(sort_column_,
                           sort_column_ == COL_TIME ? sort_descending_ : column_descending_);
  refresh_day_sheet_soon();
  if (session_bar_)
    session_bar_->set_sort_text(QString::fromStdString(sort_button_text(sort_descending_)));
}

void MychronGUI::update_file_row(const RowUpdate& update) {
  session_pane_->update_row(update);
  if (update.status == RowState::downloaded) refresh_day_sheet_soon();
}

std::size_t MychronGUI::shown_sessions_of(const std::string& ip) const {
  return session_pane_->shown_sessions_of(ip);
}

// ---- Session bar buttons ------------------------------------------------------------------------

void MychronGUI::on_sort_toggle() {
  // Only the running flag refuses it: Auto Mode holds that flag, Auto Scan only lists.
  if (is_running() || stack_->model().empty()) return;
  // Back to the time order from a heading's sort; a second press reverses it.
  if (sort_column_ != COL_TIME) {
    sort_column_ = COL_TIME;
    set_config_value(Settings::sort_column.key, column_id(COL_TIME));
    save_config();
  } else {
    sort_descending_ = !sort_descending_;
  }
  rebuild_tree();
}

void MychronGUI::on_column_sort(TableColumn column) {
  if (!is_sortable_column(column)) return;
  if (column == COL_TIME) {
    if (sort_column_ == COL_TIME) sort_descending_ = !sort_descending_;
  } else if (column == sort_column_) {
    column_descending_ = !column_descending_;
  } else {
    column_descending_ = first_click_descending(column);
  }
  if (column != sort_column_) {
    sort_column_ = column;
    set_config_value(Settings::sort_column.key, column_id(column));
    save_config();
  }
  rebuild_tree();
}

void MychronGUI::on_filter_changed(const std::string& text) {
  if (text == filter_text_) return;
  filter_text_ = text;
  rebuild_tree();
}

void MychronGUI::on_view_mode_toggle(ViewMode view) {
  if (view == view_mode_) return;
  view_mode_ = view;
  set_config_value("view_mode", view_mode_word(view));
  save_config();
  if (session_bar_) session_bar_->restyle_view_mode_buttons(view);
  apply_view_columns();
  rebuild_tree();
  log_message(view == ViewMode::by_time ? "View: by time (chronological)" : "View: by driver");
}

void MychronGUI::on_hide_downloaded_toggle() {
  hide_downloaded_ = !hide_downloaded_;
  set_config_value("hide_downloaded", hide_downloaded_);
  save_config();
  if (session_bar_) session_bar_->set_hide_downloaded(hide_downloaded_);
  rebuild_tree();
}

void MychronGUI::on_clear_screen() {
  // The found-dash list goes (the next Download All scans first); the history, the session
  // model and a running auto mode are left alone, so the next rebuild shows them again.
  stack_->clear_found_devices();
  session_pane_->clear();
  render_devices_sidebar();
  status_bar_->clear_progress();
  log_message("Screen cleared \u2014 next scan will re-discover devices.");
}

// ---- Device menu
// ---------------------------------------------------------------------------------

void MychronGUI::popup_device_menu(const QPoint& global_pos, const std::string& ip,
                                    const std::string& friendly_name, std::size_t count) {
  const auto keys = stack_->model().keys_for(ip);
  const std::size_t new_count =
      sessions_not_downloaded(*downloader_, stack_->model(), ip);
  const auto entries =
      device_menu_entries(stack_->device_kind(ip), keys.size(), new_count);

  auto* menu = new QMenu(root_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setAccessibleName(QString::fromStdString("Device menu for " + ip));
  // The order of the entries is fixed: scan, download, manage, change vehicle, format.
  const std::vector<std::function<void()>> actions = {
      [this, ip] { on_scan_device_clicked(ip); },
      [this, ip] { on_download_device_clicked(ip); },
      [this, ip, friendly_name] { on_manage_device_clicked(ip, friendly_name); },
      [this, ip, friendly_name] { on_change_vehicle_clicked(ip, friendly_name); },
      [this, ip, friendly_name, count] { on_format_memory_clicked(ip, friendly_name, count); },
  };
  std::size_t next = 0;
  for (const auto& e : entries) {
    if (e.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(e.text));
    action->setEnabled(e.enabled);
    if (next < actions.size()) {
      QObject::connect(action, &QAction::triggered, [run = actions[next]] { run(); });
    }
    ++next;
  }
  add_retry_failed_entry(menu, ip);
  add_team_takeover_entry(menu, ip);
  menu->popup(global_pos);
}

}  // namespace zek
