/*
 * Builds the bar of action buttons under the window and changes their text, colours and visibility
 * as the program's state changes. build() creates the buttons and connects each click to a hook;
 * the show methods then restyle them, and those that may lengthen a label or reveal a button end
 * in fit(). Each show method checks its buttons for null before touching them. The choice of run
 * button and the failed count are remembered across a rebuild, while the auto, enabled and busy
 * looks start afresh and must be shown again.
 */
#include "ui/bottom_bar_pane.h"

#include <string_view>

#include <QPushButton>
#include <QWidget>

#include "ui/theme.h"
#include "ui/window_keys.h"
#include "ui/widgets/flow_layout.h"

namespace zek {

namespace {

// The connection has no receiver object, so it lasts as long as the button. The actions given by
// build() capture the pane, which must therefore outlive its buttons.
QPushButton* bar_button(QWidget* parent, const QString& text, std::function<void()> action,
                        bool primary) {
  auto* b = new QPushButton(text, parent);
  b->setFont(CF("Segoe UI Semibold", 12));
  b->setFixedHeight(36);
  // As wide as its text needs: the bar wraps rather than cutting a label.
  b->setMinimumWidth(b->sizeHint().width());
  b->setCursor(Qt::PointingHandCursor);
  keyboard_button(b);
  b->setStyleSheet(primary
                       ? rounded_button_css("btn_primary", "btn_text", "btn_hover", 8)
                       : rounded_button_css("btn_secondary", "text_primary", "btn_sec_hover", 8));
  QObject::connect(b, &QPushButton::clicked, [action = std::move(action)] { action(); });
  return b;
}

// Calling an empty std::function throws, so a hook that was not set makes the click do nothing.
// The hook is looked up at the click, so one set after build() works too.
void run_bar_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

// Qt's parent ownership frees the bar with its parent, and the buttons with the bar.
QWidget* BottomBarPane::build(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName("bottom_bar");
  paint_background(bar, "bg_primary");
  // The buttons keep their natural widths; a window too narrow for all five (a wide devices
  // panel, a large font) continues them on a second line instead of cutting the last one.
  auto* row = new FlowLayout(bar, 8, 8);
  row->setContentsMargins(20, 10, 20, 10);

  auto_ = bar_button(
      bar, "\u25b6  Auto Mode", [this] { run_bar_hook(hooks_.auto_toggle); }, false);
  // Replaces the secondary colours bar_button has just set; the stop button is recoloured in the
  // same way.
  auto_->setStyleSheet(rounded_button_css("btn_danger", "btn_danger_text", "btn_danger_hover", 8));
  auto_->setObjectName("auto_btn");
  auto_scan_ = bar_button(
      bar, "\u25ce  Auto Scan", [this] { run_bar_hook(hooks_.auto_scan_toggle); }, false);
  auto_scan_->setObjectName("auto_scan_btn");
  scan_ = bar_button(
      bar, "\U0001F50D  Scan Network", [this] { run_bar_hook(hooks_.scan); }, false);
  scan_->setObjectName("scan_btn");
  download_ = bar_button(
      bar, "\u2b07  Download All", [this] { run_bar_hook(hooks_.download_all); }, true);
  download_->setObjectName("download_btn");
  download_sel_ = bar_button(
      bar, "\u2b07  Download Selected", [this] { run_bar_hook(hooks_.download_selected); }, false);
  download_sel_->setObjectName("download_sel_btn");
  stop_ = bar_button(bar, "\u23f9  Stop", [this] { run_bar_hook(hooks_.stop); }, false);
  stop_->setObjectName("stop_btn");
  stop_->setStyleSheet(rounded_button_css("btn_danger", "btn_danger_text", "btn_danger_hover", 8));
  stop_->setToolTip(window_keys::tooltip("Stop the scan or download", window_keys::stop()));
  retry_ = bar_button(
      bar, "\u21bb  Retry failed", [this] { run_bar_hook(hooks_.retry_failed); }, false);
  retry_->setObjectName("retry_failed_btn");
  retry_->setToolTip("Download the sessions that failed in the last run again");
  scan_->setToolTip(window_keys::tooltip("Scan Network", window_keys::scan()));
  download_->setToolTip(window_keys::tooltip("Download All", window_keys::download_all()));
  download_sel_->setToolTip(
      window_keys::tooltip("Download Selected", window_keys::download_selected()));
  // The order here is the order on screen. All seven buttons join the layout, but show_run_button
  // leaves at most one of the last three visible, so no more than five are seen.
  for (auto* b : {auto_.data(), auto_scan_.data(), scan_.data(), download_.data(),
                 download_sel_.data(), stop_.data(), retry_.data()})
    row->addWidget(b);
  // A new bar (a theme switch) keeps what stood in the place.
  show_run_button(run_button_, failed_);
  return bar;
}

// Scan keeps its colours and hand cursor in both states because it can still be clicked to
// restart; the two download buttons get muted text and an arrow cursor when enabled is false.
void BottomBarPane::show_enabled(bool enabled) {
  auto restyle = [](QPushButton* b, std::string_view fill, std::string_view text,
                    std::string_view hover, bool hand) {
    if (!b) return;
    b->setStyleSheet(rounded_button_css(fill, text, hover, 8));
    b->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  };
  // Restyled, never disabled: a click during an operation is the handlers' to decide.
  if (scan_) scan_->setText(enabled ? "\U0001F50D  Scan Network" : "\u21ba  Restart Scan");
  restyle(scan_, "btn_secondary", "text_primary", "btn_sec_hover", true);
  restyle(download_, "btn_primary", enabled ? "btn_text" : "text_muted", "btn_hover", enabled);
  restyle(download_sel_, "btn_secondary", enabled ? "text_primary" : "text_muted", "btn_sec_hover",
          enabled);
}

// The two modes exclude each other: while one runs, its own button turns into the stop button and
// the other is really disabled. Passing true for both would disable both and leave neither to stop
// with.
void BottomBarPane::show_auto(bool downloading, bool scan_only) {
  if (!auto_ || !auto_scan_) return;
  // Takes hover before text, the reverse of rounded_button_css and of the helper in show_enabled;
  // swapped names would still compile.
  auto style = [](QPushButton* b, std::string_view fill, std::string_view hover,
                  std::string_view text) {
    b->setStyleSheet(rounded_button_css(fill, text, hover, 8));
  };
  auto_->setText(downloading ? "\u23f9  Stop Auto Mode" : "\u25b6  Auto Mode");
  if (downloading)
    style(auto_, "btn_accent", "btn_accent_hover", "btn_accent_text");
  else
    style(auto_, "btn_danger", "btn_danger_hover", "btn_danger_text");
  auto_->setEnabled(!scan_only);
  auto_scan_->setText(scan_only ? "\u23f9  Stop Auto Scan" : "\u25ce  Auto Scan");
  if (scan_only)
    style(auto_scan_, "btn_accent", "btn_accent_hover", "btn_accent_text");
  else
    style(auto_scan_, "btn_secondary", "btn_sec_hover", "text_primary");
  auto_scan_->setEnabled(!downloading);
  fit();
}

// Sets the same two labels as show_enabled but with the opposite sense: busy true matches enabled
// false. The later call wins.
void BottomBarPane::show_scan_busy(bool busy) {
  if (scan_) scan_->setText(busy ? "\u21ba  Restart Scan" : "\U0001F50D  Scan Network");
}

void BottomBarPane::show_run_button(RunButton which, std::size_t failed) {
  // Stored before the null check, so a choice made before the bar exists is applied when build()
  // calls this method.
  run_button_ = which;
  failed_ = failed;
  if (!download_sel_ || !stop_ || !retry_) return;
  retry_->setText(QString("\u21bb  Retry failed (%1)").arg(failed));
  // Each button is compared with the same value, so showing one hides the other two: with stop,
  // both download selected and retry disappear.
  download_sel_->setVisible(which == RunButton::download_selected);
  stop_->setVisible(which == RunButton::stop);
  retry_->setVisible(which == RunButton::retry_failed);
  fit();
}

// The minimum is set again from the current text, so it also shrinks when a label gets shorter.
void BottomBarPane::fit() {
  // A relabelled button ("↺  Restart Scan") may need more room than the old text.
  for (auto* b : {auto_.data(), auto_scan_.data(), scan_.data(), download_.data(),
                  download_sel_.data(), stop_.data(), retry_.data()})
    if (b) b->setMinimumWidth(b->sizeHint().width());
}

}  // namespace zek
