// The frame of the main window: header, banner slots, bottom action bar and status bar.

#include <algorithm>
#include <filesystem>
#include <vector>

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "collect/console_text.h"
#include "ui/mychron_gui.h"
#include "ui/theme.h"
#include "ui/bottom_bar_pane.h"
#include "ui/header_pane.h"
#include "ui/session_bar.h"
#include "ui/session_pane.h"
#include "ui/sidebar_pane.h"
#include "ui/status_bar_pane.h"
#include "ui/update_banner.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/gear_icon.h"
#include "ui/widgets/progress_bar.h"
#include "ui/widgets/pulsing_dot.h"
#include "zek_version.h"

namespace zek {

namespace {

// Builds the fixed parts of the main window and adjusts its action buttons as work starts and
// ends. build_frame stacks the header, a line and the update banner above a body split into a left
// column and the devices sidebar. Named, empty slot widgets mark the places for the setup banner,
// the session bar and the session table. Once the parts stand, set_tab_order finds them by object
// name and chains their controls. Clicks go to the window's own handlers, while the session bar
// reaches the window through a set of hook functions.
QWidget* empty_slot(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

QFrame* horizontal_line(QWidget* parent, std::string_view color_key) {
  auto* line = new QFrame(parent);
  line->setFixedHeight(1);
  paint_background(line, color_key);
  return line;
}

}  // namespace

QSize MychronGUI::opening_size(const QSize& available) {
  auto side = [](int free, int designed) {
    const int share = static_cast<int>(free * OPENING_SHARE);
    return std::min(free, std::max(designed, share));
  };
  return {side(available.width(), WINDOW_WIDTH), side(available.height(), WINDOW_HEIGHT)};
}

QSize MychronGUI::minimum_size(const QSize& available) {
  return {std::min(MIN_WIDTH, available.width()), std::min(MIN_HEIGHT, available.height())};
}

void MychronGUI::build_frame() {
  frame_ = new QWidget(root_);
  frame_->setObjectName("frame");
  root_->layout()->addWidget(frame_);
  auto* col = new QVBoxLayout(frame_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  col->addWidget(header_->build(frame_, theme_));
  col->addWidget(horizontal_line(frame_, "border"));
  // The update notice lives here, zero pixels high until it has something to say.
  update_notice_ = new UpdateBanner(frame_, [this](const std::string& link) {
    open_download_link(link);
  });
  update_banner_ = update_notice_.data();
  col->addWidget(update_banner_);

  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  col->addLayout(body, 1);

  auto* left = new QVBoxLayout();
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  body->addLayout(left, 1);
  // The sidebar runs from under the banner to the window's bottom edge; the status bar ends
  // at its left side.
  body->addWidget(sidebar_->build(frame_));

  setup_banner_slot_ = empty_slot(frame_, "setup_banner");
  left->addWidget(setup_banner_slot_);
  session_bar_slot_ = empty_slot(frame_, "session_bar");
  left->addWidget(session_bar_slot_);
  build_session_bar();
  QWidget* table_slot = empty_slot(frame_, "session_table");
  left->addWidget(table_slot, 1);
  session_pane_->build(table_slot, table_view_name(), stored_column_order());
  table_slot_ = table_slot;
  day_sheet_slot_ = empty_slot(frame_, "day_sheet");
  left->addWidget(day_sheet_slot_, 1);
  build_day_sheet_view();
  left->addWidget(bottom_bar_->build(frame_));
  left->addWidget(status_bar_->build(frame_));
  set_tab_order();
  frame_->show();
}

// Tab follows the order of use: the header, the session bar, then the session table (where
// rows are picked for Download Selected), the bottom bar that acts on them, the status bar,
// then the devices panel at the side. Within each part, the order the controls stand in.
void MychronGUI::set_tab_order() {
  std::vector<QWidget*> chain;
  for (const char* part :
       {"header", "session_bar", "session_table", "day_sheet", "bottom_bar", "status_bar",
        "devices_sidebar"}) {
    auto* container = frame_->findChild<QWidget*>(part);
    if (!container) continue;
    // Pop-ups (a drop-down's list) are windows of their own and keep their own order.
    for (QWidget* w : container->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->window() == root_) chain.push_back(w);
  }
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MychronGUI::set_buttons_state(bool enabled) {
  bottom_bar_->show_enabled(enabled);
  if (session_bar_) session_bar_->set_sort_enabled(enabled);
  refresh_scan_button_label();
  bottom_bar_->fit();
}

void MychronGUI::build_session_bar() {
  if (!session_bar_slot_) return;
  auto* box = new QVBoxLayout(session_bar_slot_);
  box->setContentsMargins(15, 4, 15, 4);
  SessionBarHooks hooks;
  hooks.config = [this] { return downloader_->config_snapshot(); };
  hooks.commit_path_field = [this](std::string_view key, std::string_view raw) {
    return commit_path_field(*downloader_, key, raw);
  };
  hooks.store = [this](std::string_view key, nlohmann::ordered_json value) {
    set_config_value(key, std::move(value));
  };
  hooks.save_config = [this] { save_config(); };
  hooks.log = [this](const std::string& line) { log_message(line); };
  hooks.view_mode_toggle = [this](ViewMode view) {
    show_day_sheet(false);
    on_view_mode_toggle(view);
  };
  hooks.day_sheet_toggle = [this] { on_day_sheet_toggle(); };
  hooks.sort_toggle = [this] { on_sort_toggle(); };
  hooks.hide_downloaded_toggle = [this] { on_hide_downloaded_toggle(); };
  hooks.clear_screen = [this] { on_clear_screen(); };
  hooks.format_all = [this] { on_format_all_clicked(); };
  hooks.filter_changed = [this](const std::string& text) { on_filter_changed(text); };
  hooks.filter_text = [this] { return filter_text_; };
  hooks.output_dir = [this] { return downloader_->output_dir(); };
  hooks.open_path = [this](const std::filesystem::path& p, std::string* error) {
    return open_path(p, error);
  };
  session_bar_ = new SessionBar(session_bar_slot_, std::move(hooks), view_mode_);
  box->addWidget(session_bar_);
}

}  // namespace zek
