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

#include "engine/support/console.h"
#include "ui/mychron_gui.h"
#include "ui/theme.h"
#include "ui/session_bar.h"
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

// The header logo: the white one on the dark theme, the black one on the light theme.
QPixmap header_logo(const std::string& theme, const GuiOptions& options) {
  std::error_code ec;
  const auto& black = options.black_logo;
  const auto& white = options.white_logo;
  if (black.empty() && white.empty()) return {};
  bool has_black = !black.empty() && std::filesystem::exists(black, ec);
  bool has_white = !white.empty() && std::filesystem::exists(white, ec);
  if (!has_black || !has_white) {
    console::print(std::string("App icon missing \u2014 black:") + (has_black ? "True" : "False") +
                   " white:" + (has_white ? "True" : "False"));
    return {};
  }
  QImageReader reader(QString::fromStdString((theme == "light" ? black : white).string()));
  QImage image = reader.read();
  if (image.isNull()) {
    console::print("Could not load app icon: " + reader.errorString().toStdString());
    return {};
  }
  return QPixmap::fromImage(
      image.scaled(28, 28, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

void MychronGUI::build_frame() {
  frame_ = new QWidget(root_);
  frame_->setObjectName("frame");
  root_->layout()->addWidget(frame_);
  auto* col = new QVBoxLayout(frame_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  _setup_styles();
  col->addWidget(_build_header(frame_));
  col->addWidget(horizontal_line(frame_, "border"));
  // The update notice lives here, zero pixels high until it has something to say.
  update_notice = new UpdateBanner(frame_, [this](const std::string& link) {
    open_download_link(link);
  });
  update_banner = update_notice.data();
  col->addWidget(update_banner);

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
  body->addWidget(_build_devices_sidebar(frame_));

  setup_banner_slot = empty_slot(frame_, "setup_banner");
  left->addWidget(setup_banner_slot);
  session_bar_slot = empty_slot(frame_, "session_bar");
  left->addWidget(session_bar_slot);
  _build_session_bar();
  session_table_slot = empty_slot(frame_, "session_table");
  left->addWidget(session_table_slot, 1);
  _build_session_table();
  left->addWidget(_build_bottom_bar(frame_));
  left->addWidget(status_bar_->build(frame_));
  set_tab_order();
  frame_->show();
}

// Tab follows what the eye reads: the header, the session bar, the bottom bar, the status
// bar, then the devices panel at the side. Within each part, the order the controls stand in.
void MychronGUI::set_tab_order() {
  std::vector<QWidget*> chain;
  for (const char* part :
       {"header", "session_bar", "bottom_bar", "status_bar", "devices_sidebar"}) {
    auto* container = frame_->findChild<QWidget*>(part);
    if (!container) continue;
    // Pop-ups (a drop-down's list) are windows of their own and keep their own order.
    for (QWidget* w : container->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->window() == root_) chain.push_back(w);
  }
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void MychronGUI::_setup_styles() {
  table_row_height = _table_row_height();
  table_style_sheet =
      QString(
          "QTreeView { background-color: %1; alternate-background-color: %1; color: %2;"
          " border: none; }"
          "QTreeView::item { height: %8px; }"
          "QTreeView::item:selected { background-color: %3; color: %4; }"
          "QHeaderView::section { background-color: %5; color: %6; border: none; }"
          "QHeaderView::section:hover { background-color: %3; }"
          "QScrollBar:vertical { background: %1; border: none; }"
          "QScrollBar::handle:vertical { background: %5; border: none; }"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: %7; }")
          .arg(css_color("bg_secondary"), css_color("text_primary"), css_color("bg_hover"),
               css_color("accent_glow"), css_color("bg_tertiary"), css_color("accent"),
               css_color("bg_secondary"))
          .arg(table_row_height);
}

QPushButton* MychronGUI::header_button(QWidget* parent, const QString& text, const QFont& font,
                                       int width, std::function<void()> action) {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  b->setFixedSize(width, 34);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(rounded_button_css("transparent", "text_secondary", "bg_hover", 8)
                       .replace("padding: 0px 12px;", "padding: 0px;"));
  keyboard_button(b);
  QObject::connect(b, &QPushButton::clicked, [action = std::move(action)] { action(); });
  return b;
}

QWidget* MychronGUI::_build_header(QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName("header");
  header->setFixedHeight(82);
  paint_background(header, "bg_secondary");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 14, 20, 14);
  row->setSpacing(0);

  QPixmap logo = header_logo(current_theme, gui_options_);
  if (!logo.isNull()) {
    auto* icon = new QLabel(header);
    icon->setObjectName("app_icon");
    icon->setPixmap(logo);
    icon->setFixedSize(28, 28);
    row->addWidget(icon);
    row->addSpacing(12);
  }
  auto* title = make_label(header, "ZEK - TRAKFETCH", F("Segoe UI Black", 16), "accent");
  title->setObjectName("title");
  row->addWidget(title);
  auto* version = make_label(header, QString("  v") + APP_VERSION, F("Segoe UI", 10), "text_muted");
  version->setObjectName("version");
  version->setContentsMargins(5, 5, 0, 0);
  row->addWidget(version);
  row->addStretch(1);

  status_dot = new PulsingDot(header, css_color("text_muted"), 10);
  status_dot->setObjectName("status_dot");
  row->addWidget(status_dot);
  row->addSpacing(8);
  status_label = make_label(header, "Ready", F("Segoe UI", 11), "text_secondary");
  status_label->setObjectName("status_label");
  row->addWidget(status_label);
  row->addSpacing(15);
  theme_btn = header_button(header, current_theme == "dark" ? "\u2600" : "\u263e",
                            CF("Segoe UI", 16), 34, [this] { _on_theme_toggle(); });
  theme_btn->setObjectName("theme_btn");
  theme_btn->setAccessibleName(current_theme == "dark" ? "Switch to the light theme"
                                                       : "Switch to the dark theme");
  row->addWidget(theme_btn);
  row->addSpacing(6);
  tutorial_btn = header_button(header, "Tutorial", CF("Segoe UI", 12), 70,
                               [this] { _open_welcome(false); });
  tutorial_btn->setObjectName("tutorial_btn");
  row->addWidget(tutorial_btn);
  row->addSpacing(4);
  help_btn = header_button(header, "?", CF("Segoe UI Bold", 16), 34,
                           [this] { _open_help(); });
  help_btn->setObjectName("help_btn");
  help_btn->setAccessibleName("Help");
  row->addWidget(help_btn);
  row->addSpacing(10);
  settings_btn = new GearIcon(
      header, [this] { _on_settings(); }, qcolor("text_secondary"),
      qcolor("bg_secondary"), qcolor("bg_hover"), 34);
  settings_btn->setObjectName("settings_btn");
  row->addWidget(settings_btn);
  return header;
}

QPushButton* MychronGUI::_create_button(QWidget* parent, const QString& text,
                                        std::function<void()> action, bool primary) {
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI Semibold", 12));
  b->setFixedHeight(36);
  // As wide as its text needs: the bar wraps rather than cutting a label.
  b->setMinimumWidth(b->sizeHint().width());
  b->setCursor(Qt::PointingHandCursor);
  keyboard_button(b);
  b->setStyleSheet(primary ? rounded_button_css("btn_primary", "btn_text", "btn_hover", 8)
                           : rounded_button_css("btn_secondary", "text_primary",
                                                "btn_sec_hover", 8));
  QObject::connect(b, &QPushButton::clicked, [action = std::move(action)] { action(); });
  return b;
}

QWidget* MychronGUI::_build_bottom_bar(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName("bottom_bar");
  paint_background(bar, "bg_primary");
  // The buttons keep their natural widths; a window too narrow for all five (a wide devices
  // panel, a large font) continues them on a second line instead of cutting the last one.
  auto* row = new FlowLayout(bar, 8, 8);
  row->setContentsMargins(20, 10, 20, 10);

  // The handlers of these five arrive with their own behaviours; until then each says so.
  auto_btn = _create_button(
      bar, "\u25b6  Auto Mode", [this] { _on_auto_toggle(); }, false);
  auto_btn->setStyleSheet(
      rounded_button_css("btn_danger", "btn_danger_text", "btn_danger_hover", 8));
  auto_btn->setObjectName("auto_btn");
  auto_scan_btn = _create_button(
      bar, "\u25ce  Auto Scan", [this] { _on_auto_scan_toggle(); }, false);
  auto_scan_btn->setObjectName("auto_scan_btn");
  scan_btn = _create_button(
      bar, "\U0001F50D  Scan Network", [this] { _on_scan(); }, false);
  scan_btn->setObjectName("scan_btn");
  download_btn = _create_button(
      bar, "\u2b07  Download All", [this] { _on_download_all(); }, true);
  download_btn->setObjectName("download_btn");
  download_sel_btn = _create_button(
      bar, "\u2b07  Download Selected", [this] { _on_download_selected(); },
      false);
  download_sel_btn->setObjectName("download_sel_btn");
  for (auto* b : {auto_btn.data(), auto_scan_btn.data(), scan_btn.data(), download_btn.data(),
                  download_sel_btn.data()})
    row->addWidget(b);
  return bar;
}

void MychronGUI::fit_bottom_row() {
  // A relabelled button ("↺  Restart Scan") may need more room than the old text.
  for (auto* b : {auto_btn.data(), auto_scan_btn.data(), scan_btn.data(), download_btn.data(),
                  download_sel_btn.data()})
    if (b) b->setMinimumWidth(b->sizeHint().width());
}

void MychronGUI::_set_buttons_state(bool enabled) {
  auto restyle = [](QPushButton* b, std::string_view fill, std::string_view text,
                    std::string_view hover, bool hand) {
    if (!b) return;
    b->setStyleSheet(rounded_button_css(fill, text, hover, 8));
    b->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  };
  // Restyled, never disabled: a click during an operation is the handlers' to decide.
  if (scan_btn) scan_btn->setText(enabled ? "\U0001F50D  Scan Network" : "\u21ba  Restart Scan");
  restyle(scan_btn, "btn_secondary", "text_primary", "btn_sec_hover", true);
  restyle(download_btn, "btn_primary", enabled ? "btn_text" : "text_muted", "btn_hover",
          enabled);
  restyle(download_sel_btn, "btn_secondary", enabled ? "text_primary" : "text_muted",
          "btn_sec_hover", enabled);
  if (session_bar) session_bar->set_sort_enabled(enabled);
  _refresh_scan_button_label();
  fit_bottom_row();
}

void MychronGUI::_build_session_bar() {
  if (!session_bar_slot) return;
  auto* box = new QVBoxLayout(session_bar_slot);
  box->setContentsMargins(15, 4, 15, 4);
  SessionBarHooks hooks;
  hooks.config = [this] { return downloader->config_snapshot(); };
  hooks.edit_config = [this](const std::function<bool(nlohmann::ordered_json&)>& f) {
    return downloader->with_config([&](nlohmann::ordered_json& c) { return f(c); });
  };
  hooks.save_config = [this] { save_config(); };
  hooks.log = [this](const std::string& line) { _log_message(line); };
  hooks.view_mode_toggle = [this](const std::string& view) { _on_view_mode_toggle(view); };
  hooks.sort_toggle = [this] { _on_sort_toggle(); };
  hooks.hide_downloaded_toggle = [this] { _on_hide_downloaded_toggle(); };
  hooks.clear_screen = [this] { _on_clear_screen(); };
  hooks.format_all = [this] { _on_format_all_clicked(); };
  hooks.output_dir = [this] { return downloader->output_dir(); };
  hooks.open_path = [this](const std::filesystem::path& p, std::string* error) {
    return open_path(p, error);
  };
  session_bar = new SessionBar(session_bar_slot, std::move(hooks), view_mode);
  box->addWidget(session_bar);
}

}  // namespace zek
