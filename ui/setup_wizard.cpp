// The wizard's overlay and its screens, drawn from the wizard's state.

#include "ui/setup_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "collect/auto_stack.h"
#include "collect/sidebar_entries.h"
#include "engine/store/names.h"
#include "ui/mychron_gui.h"
#include "ui/qt_text.h"
#include "ui/theme.h"
#include "ui/widgets/progress_bar.h"

namespace zek {

// ---- Overlay ----------------------------------------------------------------------------------

namespace {

// Keeps the overlay laid over the window when the window changes size.
class OverlayPlacer : public QObject {
 public:
  OverlayPlacer(QObject* parent, std::function<void()> place)
      : QObject(parent), place_(std::move(place)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt sends the resize event once the widget has its new size, so place() reads the new height.
    // Returning false lets the window handle the event as usual.
    if (event->type() == QEvent::Resize) place_();
    return false;
  }

 private:
  std::function<void()> place_;
};

// The overlay covers the middle of the window, but the widgets beneath it stay in the tab
// chain. Keyboard focus must never rest on a control nobody can see: Tab (or Shift+Tab) onto one
// walks on, in the same direction, to the next control that is not covered.
class CoveredFocusGuard : public QObject {
 public:
  explicit CoveredFocusGuard(QWidget* overlay) : QObject(overlay), overlay_(overlay) {
    // Installed on the application, because the covered controls can be anywhere in the window.
    // Being a child of the overlay, the guard goes with it, and Qt then drops the filter.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // moving_ blocks re-entry: the setFocus() below sends its own FocusIn through this same
    // filter.
    if (event->type() != QEvent::FocusIn || moving_) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !covered(w)) return false;
    // Shift+Tab walks back; other reasons, such as Tab or a focus set by code, walk forward. With
    // covered controls B and C after A, Tab from A lands on B and is moved past C to the next
    // visible, enabled control that takes Tab focus.
    const bool back = static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason;
    QWidget* next = w;
    // The chain is a ring; the bound only guards against a chain broken mid-rebuild.
    for (int step = 0; step < 1000; ++step) {
      next = back ? next->previousInFocusChain() : next->nextInFocusChain();
      if (!next || next == w) return false;
      if (next->window() == w->window() && next->isVisible() && next->isEnabled() &&
          (next->focusPolicy() & Qt::TabFocus) && !covered(next))
        break;
    }
    moving_ = true;
    next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    moving_ = false;
    return false;
  }

 private:
  bool covered(QWidget* w) const {
    // A hidden overlay covers nothing, which also silences the guard of an overlay that render()
    // has replaced. Controls inside the overlay and those in other windows, such as a dialog
    // opened above, don't count as covered.
    if (!overlay_->isVisible() || w == overlay_ || overlay_->isAncestorOf(w) ||
        w->window() != overlay_->window() || w->isWindow())
      return false;
    const QWidget* top = overlay_->window();
    const QRect area(overlay_->mapTo(top, QPoint(0, 0)), overlay_->size());
    // Both positions are in window coordinates, and the centre decides: with an overlay starting
    // at y 60, a button centred at y 50 stays reachable even if its lower edge is at 65.
    return area.contains(w->mapTo(top, w->rect().center()));
  }

  QWidget* overlay_;
  bool moving_ = false;
};

QPushButton* setup_primary_button(QWidget* parent, const QString& text, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFont(CF("Segoe UI Semibold", 12));
  b->setFixedHeight(38);
  b->setMinimumWidth(b->sizeHint().width() + 24);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(rounded_button_css("btn_primary", "btn_text", "btn_hover", 8));
  keyboard_button(b);
  return b;
}

QPushButton* setup_secondary_button(QWidget* parent, const QString& text, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFont(CF("Segoe UI", 11));
  b->setFixedHeight(34);
  b->setMinimumWidth(b->sizeHint().width() + 20);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(rounded_button_css("btn_secondary", "text_primary", "btn_sec_hover", 8));
  keyboard_button(b);
  return b;
}

QPushButton* link_button(QWidget* parent, const QString& text, const char* name) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFont(F("Segoe UI", 11, "underline"));
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  b->setStyleSheet(link_button_css("text_secondary"));
  keyboard_button(b);
  return b;
}

QLabel* wrapped_label(QWidget* parent, const QString& text, const QFont& font,
                      std::string_view color) {
  auto* l = make_label(parent, text, font, color);
  l->setWordWrap(true);
  return l;
}

QFrame* framed(QWidget* parent, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(name);
  // The name selector limits the border to this frame; a plain QFrame rule would also draw it
  // round the labels inside, as QLabel derives from QFrame.
  f->setStyleSheet(QString("QFrame#%1 { background-color: %2; border: 1px solid %3;"
                           " border-radius: 8px; }")
                       .arg(name, css_color("bg_tertiary"), css_color("border")));
  return f;
}

// A tick box whose box stands out from the overlay in either theme.
QCheckBox* tick_box(QWidget* parent, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setFont(F("Segoe UI", 11));
  QPalette p = box->palette();
  p.setColor(QPalette::Base, qcolor("bg_tertiary"));
  p.setColor(QPalette::Text, qcolor("accent"));
  p.setColor(QPalette::WindowText, qcolor("text_primary"));
  // The box outline is drawn from a darker shade of the window colour.
  p.setColor(QPalette::Window, qcolor("text_secondary"));
  box->setPalette(p);
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

}  // namespace

SetupWizard::SetupWizard(MychronGUI& gui, std::shared_ptr<SetupRun> run)
    : gui_(gui), run_(std::move(run)) {}

SetupWizard::~SetupWizard() {
  // Deletion is deferred, because the click that ends the wizard can come from a button inside
  // this overlay, whose handler is still running.
  if (overlay_) {
    overlay_->hide();
    overlay_->deleteLater();
  }
}

QWidget* SetupWizard::overlay() const { return overlay_; }

bool SetupWizard::live() const {
  // Asked by the methods that take in survey results: a result is dropped once the run is
  // cancelled or the window no longer holds this wizard.
  return !run_->cancelled.load() && gui_.setup_wizard() == this;
}

void SetupWizard::place() {
  QWidget* root = gui_.root();
  if (!overlay_ || !root) return;
  // The fractions are truncated: a window 750 high gives a top of 60 and a bottom of 697, so the
  // overlay is 637 high and leaves the strips above and below in view. raise() is needed because
  // widgets added to the window later would stack above it.
  const int h = root->height();
  const int top = static_cast<int>(h * 0.08);
  const int bottom = static_cast<int>(h * 0.93);
  overlay_->setGeometry(0, top, root->width(), bottom - top);
  overlay_->raise();
}

// Draws the current screen from scratch out of the stored state (screen_, steps_, ticks_, found_
// and so on), so it can be called again, for instance after a colour change, without losing
// progress. A value held in a widget alone is lost here.
void SetupWizard::render() {
  QWidget* root = gui_.root();
  if (!root) return;
  if (overlay_) {
    overlay_->hide();
    overlay_->deleteLater();
  }
  overlay_ = new QFrame(root);
  overlay_->setObjectName("setup_overlay");
  overlay_->setStyleSheet(
      QString("QFrame#setup_overlay { background-color: %1; border: 1px solid %2; }")
          .arg(css_color("bg_primary"), css_color("accent")));
  overlay_->setAccessibleName("Router recognition setup");
  // Both helpers are children of the overlay and go away with it, so repeated renders don't pile
  // up filters on the window.
  root->installEventFilter(new OverlayPlacer(overlay_, [this] { place(); }));
  new CoveredFocusGuard(overlay_);
  auto* col = new QVBoxLayout(overlay_);
  col->setContentsMargins(24, 12, 24, 20);
  col->setSpacing(0);
  auto* top = new QHBoxLayout();
  top->addStretch(1);
  auto* cancel = new QPushButton("\u2715  Cancel", overlay_);
  cancel->setObjectName("setup_cancel_btn");
  cancel->setFont(CF("Segoe UI", 11));
  cancel->setFixedHeight(30);
  cancel->setMinimumWidth(cancel->sizeHint().width() + 16);
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setStyleSheet(rounded_button_css("bg_tertiary", "text_secondary", "bg_hover", 6));
  keyboard_button(cancel, "Cancel setup");
  // The handler captures the window rather than the wizard, because teardown destroys the wizard
  // while the click is still being handled.
  MychronGUI* gui = &gui_;
  QObject::connect(cancel, &QPushButton::clicked, [gui] { gui->teardown_setup_overlay(); });
  top->addWidget(cancel);
  col->addLayout(top);
  // The old body is a child of the replaced overlay and is deleted with it, so fresh_body() must
  // not handle it again. The overlay's layout has to exist by now, because fresh_body() adds the
  // new body to it.
  body_ = nullptr;
  switch (screen_) {
    case Screen::intro: build_intro(); break;
    case Screen::survey: build_survey(); break;
    case Screen::nothing_found: build_nothing_found(); break;
  }
  place();
  overlay_->show();
}

// The body is replaced whole at every screen change; the old one goes once the click that
// asked for the change has returned.
QWidget* SetupWizard::fresh_body() {
  if (body_) {
    body_->hide();
    body_->deleteLater();
  }
  // These point to children of the old body. They are nulled before the new screen is built, so an
  // update for a widget the new screen lacks, such as a late rs3_checked() during the survey,
  // finds null and changes just the stored state.
  step_widgets_.clear();
  row_widgets_.clear();
  subtitle_ = rs3_label_ = sweep_label_ = nullptr;
  progress_area_ = rows_ = buttons_ = nullptr;
  sweep_bar_ = nullptr;
  confirm_btn_ = nullptr;
  auto* outer = new QWidget(overlay_);
  outer->setObjectName("setup_body");
  auto* center = new QHBoxLayout(outer);
  center->setContentsMargins(0, 0, 0, 0);
  center->addStretch(1);
  auto* inner = new QWidget(outer);
  // The column takes about eight tenths of the width up to 760, with equal space either side: 640
  // of 800, but 760 of 1200 rather than 960.
  inner->setMaximumWidth(760);
  inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  center->addWidget(inner, 8);
  center->addStretch(1);
  static_cast<QVBoxLayout*>(overlay_->layout())->addWidget(outer, 1);
  body_ = outer;
  return inner;
}

QWidget* SetupWizard::title_block(QWidget* parent, QVBoxLayout* col) {
  auto* title = make_label(parent, "\U0001F4E1  Router recognition setup",
                           F("Segoe UI Semibold", 18), "accent");
  title->setObjectName("setup_title");
  col->addWidget(title);
  col->addSpacing(4);
  subtitle_ = wrapped_label(parent, q(subtitle_text_), F("Segoe UI", 11), subtitle_color_);
  subtitle_->setObjectName("setup_subtitle");
  col->addWidget(subtitle_);
  col->addSpacing(16);
  return title;
}

void SetupWizard::set_subtitle(const std::string& text, const char* color_key) {
  // Stored before the label check, so that a change made while no label exists still appears at
  // the next render.
  subtitle_text_ = text;
  subtitle_color_ = color_key;
  if (!subtitle_) return;
  subtitle_->setText(q(text));
  paint_text(subtitle_, color_key);
}

// ---- Screen 1: intro ------------------------------------------------------------------------

void SetupWizard::setup_show_intro() {
  screen_ = Screen::intro;
  rs3_running_.reset();
  subtitle_text_ = "ZEK recognises your router once, then finds your dashes on its own.";
  subtitle_color_ = "text_secondary";
  render();
  // The full check may take seconds (a process list); the screen does not wait for it.
  gui_.setup_threads().spawn("setup-rs3", [gui = &gui_, run = run_] {
    // The thread holds the window and a shared copy of the run, not the wizard, which may be
    // destroyed while the check is running. The answer comes back through post(), which passes in
    // the wizard to act on.
    const bool running = gui->stack().is_race_studio_running();
    post(gui, run, [running](SetupWizard& w) { w.rs3_checked(running); });
  });
}

void SetupWizard::build_intro() {
  QWidget* inner = fresh_body();
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 8, 0, 0);
  col->setSpacing(0);
  title_block(inner, col);

  auto* note = framed(inner, "setup_note");
  auto* note_col = new QVBoxLayout(note);
  note_col->setContentsMargins(16, 12, 16, 12);
  note_col->setSpacing(4);
  note_col->addWidget(make_label(note, "At the track?  Run this now.", F("Segoe UI Semibold", 12),
                                 "text_primary"));
  note_col->addWidget(wrapped_label(
      note, "ZEK cannot find your dashes until it has recognised your router once.",
      F("Segoe UI", 10), "text_secondary"));
  note_col->addWidget(wrapped_label(note,
                                    "Only installing at home? Skip for now and run it later from "
                                    "Settings \u2192 Network \u2192 Router recognition setup.",
                                    F("Segoe UI", 10), "text_secondary"));
  col->addWidget(note);
  col->addSpacing(18);

  col->addWidget(make_label(inner, "Before we start:", F("Segoe UI Semibold", 11), "text_primary"));
  col->addSpacing(6);
  // Reminders only: nothing reads these ticks.
  for (const char* text :
       {"The router / hotspot is on", "At least one dash is on and connected to that WiFi"}) {
    col->addWidget(tick_box(inner, text));
    col->addSpacing(2);
  }
  col->addSpacing(14);

  rs3_label_ = make_label(inner, "", F("Segoe UI", 10), "text_muted");
  rs3_label_->setObjectName("setup_rs3_label");
  rs3_label_->setWordWrap(true);
  col->addWidget(rs3_label_);
  if (rs3_running_) rs3_checked(*rs3_running_);
  else rs3_label_->setText("\u25cf  Checking Race Studio 3\u2026");
  col->addStretch(1);

  auto* buttons = new QHBoxLayout();
  auto* skip = link_button(inner, "Skip for now", "setup_skip_link");
  MychronGUI* gui = &gui_;
  QObject::connect(skip, &QPushButton::clicked, [gui] { gui->setup_skip_from_wizard(); });
  buttons->addWidget(skip);
  buttons->addStretch(1);
  auto* find = setup_primary_button(inner, "\U0001F50D  Find my dashes", "setup_find_btn");
  find->setAccessibleName("Find my dashes");
  QObject::connect(find, &QPushButton::clicked, [this] { setup_start_survey(); });
  buttons->addWidget(find);
  col->addLayout(buttons);
  find->setFocus(Qt::OtherFocusReason);
}

void SetupWizard::rs3_checked(bool running) {
  // Kept first, since the user may have moved on to the survey, where there is no label to fill.
  rs3_running_ = running;
  if (!rs3_label_) return;
  if (running) {
    rs3_label_->setText(
        "\u26a0  Race Studio 3 is running \u2014 a dash selected there is busy and will not be "
        "found. Deselect it or close RS3.");
    paint_text(rs3_label_, "warning");
  } else {
    rs3_label_->setText("\u2714  Race Studio 3 is not running");
    paint_text(rs3_label_, "success");
  }
}

// ---- Screen 2: survey -------------------------------------------------------------------------

void SetupWizard::setup_start_survey() {
  // Everything from an earlier survey is dropped before the worker starts, so Retry begins with no
  // rows, steps or ticks left over. Clearing nothing_written_ lets the new survey log its own
  // reasons and save its own diagnostics.
  screen_ = Screen::survey;
  steps_.clear();
  sweep_ = SweepProgress{};
  sweep_text_ = "Starting\u2026";
  finished_ = false;
  report_.reset();
  found_.clear();
  ticks_.clear();
  titles_.clear();
  busy_.clear();
  nothing_lines_.clear();
  diag_path_.reset();
  nothing_written_ = false;
  subtitle_text_ = "Recognising your network\u2026";
  subtitle_color_ = "text_secondary";
  render();
  gui_.setup_threads().spawn("setup-survey",
                             [gui = &gui_, run = run_] { setup_scan_worker(gui, run); });
}

void SetupWizard::build_survey() {
  QWidget* inner = fresh_body();
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 8, 0, 0);
  col->setSpacing(0);
  title_block(inner, col);

  auto* grid_frame = framed(inner, "setup_steps");
  auto* grid = new QGridLayout(grid_frame);
  grid->setContentsMargins(14, 10, 14, 10);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(5);
  int row = 0;
  for (const auto& step : SETUP_STEPS) {
    const std::string key(step.key);
    StepWidgets w;
    w.glyph = make_label(grid_frame, "", F("Segoe UI", 11), "text_muted");
    w.glyph->setFixedWidth(18);
    w.glyph->setObjectName(q("step_glyph_" + key));
    auto* label = make_label(grid_frame, q(std::string(step.label)), F("Segoe UI Semibold", 10),
                             "text_primary");
    label->setMinimumWidth(150);
    w.text = wrapped_label(grid_frame, "", F("Consolas", 9), "text_secondary");
    w.text->setObjectName(q("step_text_" + key));
    w.text->setMaximumWidth(620);
    w.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(w.glyph, row, 0, Qt::AlignTop);
    grid->addWidget(label, row, 1, Qt::AlignTop);
    grid->addWidget(w.text, row, 2, Qt::AlignTop);
    // Registered before refresh_step(), which looks the widgets up by key and would otherwise do
    // nothing. On a redraw that call fills in the line reached so far.
    step_widgets_[key] = w;
    refresh_step(key);
    ++row;
  }
  grid->setColumnStretch(2, 1);
  col->addWidget(grid_frame);
  col->addSpacing(12);

  progress_area_ = new QWidget(inner);
  progress_area_->setObjectName("setup_progress_area");
  auto* prow = new QHBoxLayout(progress_area_);
  prow->setContentsMargins(0, 0, 0, 0);
  sweep_bar_ = new ProgressBar(progress_area_, 400, 8);
  sweep_bar_->setObjectName("setup_sweep_bar");
  prow->addWidget(sweep_bar_);
  prow->addSpacing(10);
  sweep_label_ = make_label(progress_area_, "", F("Segoe UI", 10), "text_secondary");
  sweep_label_->setObjectName("setup_sweep_label");
  prow->addWidget(sweep_label_, 1);
  col->addWidget(progress_area_);
  refresh_sweep();
  progress_area_->setVisible(!finished_);
  col->addSpacing(10);

  auto* scroll = new QScrollArea(inner);
  scroll->setObjectName("setup_rows_scroll");
  scroll->setAccessibleName("Found dashes");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFixedHeight(180);
  scroll->setStyleSheet(QString("QScrollArea { background: transparent; border: none; }"));
  rows_ = new QWidget();
  rows_->setObjectName("setup_rows");
  paint_background(rows_, "bg_primary");
  auto* rows = new QVBoxLayout(rows_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  // The stretch stays the last item and pushes the rows to the top; add_row_widgets() inserts just
  // before it.
  rows->addStretch(1);
  scroll->setWidget(rows_);
  col->addWidget(scroll);
  // When a survey starts, found_ is empty; on a redraw this brings back the rows with their ticks,
  // titles and busy notes.
  for (const auto& device : found_) add_row_widgets(device);
  col->addSpacing(10);

  buttons_ = new QWidget(inner);
  buttons_->setObjectName("setup_buttons");
  // A fixed height reserves the space, so the layout doesn't jump when the buttons appear at the
  // end of the survey.
  buttons_->setFixedHeight(42);
  col->addWidget(buttons_);
  col->addStretch(1);
  // While a survey is running the button row stays empty and setup_scan_finished() fills it later;
  // this line fills it on a redraw after the end.
  if (finished_ && !found_.empty()) build_result_buttons();
}

void SetupWizard::refresh_step(const std::string& step) {
  // A step with no line yet gets the glyph for StepState::none and empty text; a key with no
  // widgets, as on another screen, is ignored.
  auto it = step_widgets_.find(step);
  if (it == step_widgets_.end() || !it->second.glyph || !it->second.text) return;
  auto line = steps_.find(step);
  const StepState state = line == steps_.end() ? StepState::none : line->second.state;
  const StepGlyph g = setup_glyph(state);
  it->second.glyph->setText(q(std::string(g.glyph)));
  paint_text(it->second.glyph, g.color_key);
  it->second.text->setText(line == steps_.end() ? QString() : q(line->second.text));
}

void SetupWizard::refresh_sweep() {
  if (sweep_label_) sweep_label_->setText(q(sweep_text_));
  if (!sweep_bar_) return;
  switch (sweep_.mode) {
    case SweepProgress::Mode::indeterminate: sweep_bar_->set_indeterminate(true); break;
    case SweepProgress::Mode::fraction: sweep_bar_->set_progress(sweep_.fraction); break;
    case SweepProgress::Mode::full: sweep_bar_->set_progress(1.0); break;
  }
}

void SetupWizard::setup_progress_line(const std::string& step, StepState state,
                                       const std::string& text) {
  // Keys outside the known steps are dropped. The line is stored before the widgets are touched,
  // so it survives a redraw. The sweep step also drives the bar: sweep_progress() turns its state
  // and text into a bar mode, and the same text is shown beside it.
  if (!live() || !is_setup_step(step)) return;
  steps_[step] = StepLine{state, text};
  refresh_step(step);
  if (step != "sweep") return;
  sweep_ = sweep_progress(state, text);
  sweep_text_ = text;
  refresh_sweep();
}

void SetupWizard::survey_done(SurveyReport report) {
  if (!live()) return;
  // The report is kept because the nothing-found screen draws its reasons and diagnostics from it.
  // The rows are added while finished_ is still false, so the subtitle counts up before
  // setup_scan_finished() sets the final one and shows the buttons.
  report_ = std::move(report);
  for (const auto& device : report_->devices) setup_add_device_row(device);
  setup_scan_finished();
}

void SetupWizard::setup_add_device_row(const MychronDevice& device) {
  if (!live()) return;
  // A new device starts out ticked. Tick and title must be stored before add_row_widgets(), which
  // looks both up by IP.
  found_.push_back(device);
  ticks_[device.ip] = true;
  titles_[device.ip] = device_row_title(device);
  add_row_widgets(device);
  if (!finished_) set_subtitle(found_so_far_text(static_cast<int>(found_.size())), "text_secondary");
}

std::string SetupWizard::row_title(const std::string& ip) const {
  auto it = titles_.find(ip);
  return it == titles_.end() ? std::string() : it->second;
}

void SetupWizard::add_row_widgets(const MychronDevice& device) {
  if (!rows_) return;
  auto* layout = static_cast<QVBoxLayout*>(rows_->layout());
  // A copy, because the toggled handler needs the IP long after the device reference has ended.
  const std::string ip = device.ip;
  auto* row = framed(rows_, "setup_row");
  row->setProperty("ip", q(ip));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 6, 10, 6);
  line->setSpacing(10);
  RowWidgets w;
  w.tick = tick_box(row, QString());
  w.tick->setObjectName("setup_row_tick");
  // Set before the signal is connected, so drawing the row doesn't run set_ticked().
  w.tick->setChecked(ticks_[ip]);
  w.tick->setAccessibleName(q("Use " + row_title(ip) + " at " + ip));
  QObject::connect(w.tick, &QCheckBox::toggled, [this, ip](bool on) { set_ticked(ip, on); });
  line->addWidget(w.tick, 0, Qt::AlignVCenter);
  auto* text = new QWidget(row);
  auto* lines = new QVBoxLayout(text);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  w.title = make_label(text, q(row_title(ip)), F("Segoe UI Semibold", 11), "text_primary");
  w.title->setObjectName("setup_row_title");
  lines->addWidget(w.title);
  lines->addWidget(make_label(text, q(ip), F("Segoe UI", 9), "text_muted"));
  line->addWidget(text, 1);
  w.note = make_label(row, busy_.count(ip) ? "busy \u2014 in use by another transfer" : "",
                      F("Segoe UI", 9), "warning");
  w.note->setObjectName("setup_row_note");
  line->addWidget(w.note, 0, Qt::AlignVCenter);
  // count() - 1 is the place of the trailing stretch: with two rows present the count is 3, so the
  // new row goes in at index 2, below them.
  layout->insertWidget(layout->count() - 1, row);
  row_widgets_[ip] = w;
}

void SetupWizard::setup_scan_finished() {
  if (!live()) return;
  finished_ = true;
  if (progress_area_) progress_area_->hide();
  if (found_.empty()) {
    setup_show_nothing_found();
    return;
  }
  set_subtitle(found_subtitle(static_cast<int>(found_.size())), "success");
  build_result_buttons();
}

void SetupWizard::build_result_buttons() {
  if (!buttons_) return;
  auto* row = new QHBoxLayout(buttons_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* all = setup_secondary_button(buttons_, "Select All", "setup_select_all");
  QObject::connect(all, &QPushButton::clicked, [this] { set_all_ticked(true); });
  row->addWidget(all);
  auto* none = setup_secondary_button(buttons_, "Clear All", "setup_clear_all");
  QObject::connect(none, &QPushButton::clicked, [this] { set_all_ticked(false); });
  row->addWidget(none);
  row->addStretch(1);
  confirm_btn_ = setup_primary_button(buttons_, "", "setup_confirm_btn");
  MychronGUI* gui = &gui_;
  QObject::connect(confirm_btn_, &QPushButton::clicked, [gui] { gui->on_setup_confirm(); });
  row->addWidget(confirm_btn_);
  refresh_confirm();
  confirm_btn_->setFocus(Qt::OtherFocusReason);
}

void SetupWizard::refresh_confirm() {
  if (!confirm_btn_) return;
  // With three rows and two ticked, k is 2. At 0 the button is disabled and takes the muted
  // colours, so an empty selection can't be confirmed.
  const int k = static_cast<int>(ticked_devices().size());
  confirm_btn_->setText(q(confirm_button_text(k)));
  // The check mark is taken out of the accessible name so that a screen reader reads just the
  // words.
  confirm_btn_->setAccessibleName(q(confirm_button_text(k)).remove(QChar(0x2713)).trimmed());
  confirm_btn_->setEnabled(k > 0);
  confirm_btn_->setStyleSheet(k > 0 ? rounded_button_css("btn_primary", "btn_text", "btn_hover", 8)
                                    : rounded_button_css("btn_secondary", "text_muted",
                                                         "btn_secondary", 8));
  confirm_btn_->setMinimumWidth(confirm_btn_->sizeHint().width() + 24);
}

void SetupWizard::set_ticked(const std::string& ip, bool ticked) {
  auto it = ticks_.find(ip);
  // Reached both from a click and from code. The early return on an unchanged value ends the
  // circle: setChecked() below emits toggled, which calls back in here with the value already
  // stored.
  if (it == ticks_.end() || it->second == ticked) return;
  it->second = ticked;
  auto w = row_widgets_.find(ip);
  if (w != row_widgets_.end() && w->second.tick && w->second.tick->isChecked() != ticked)
    w->second.tick->setChecked(ticked);
  refresh_confirm();
}

void SetupWizard::set_all_ticked(bool ticked) {
  // set_ticked() changes values in ticks_ but adds and removes no entry, so the iteration stays
  // valid. Of three rows with one ticked, Clear All changes one and skips two.
  for (auto& [ip, on] : ticks_) set_ticked(ip, ticked);
}

std::vector<MychronDevice> SetupWizard::ticked_devices() const {
  std::vector<MychronDevice> out;
  // Walks found_ rather than ticks_, so the result keeps the order in which devices were added and
  // carries the full device records, as copies.
  for (const auto& d : found_) {
    auto it = ticks_.find(d.ip);
    if (it != ticks_.end() && it->second) out.push_back(d);
  }
  return out;
}

void SetupWizard::name_fetched(const MychronDevice& device) {
  if (!live()) return;
  // The names go into found_ too, because ticked_devices() hands those records to the confirm
  // step. The tick is left alone, so a choice the user has already made is kept.
  for (auto& d : found_) {
    if (d.ip != device.ip) continue;
    d.device_name = device.device_name;
    d.driver_name = device.driver_name;
    d.kind = device.kind;
  }
  titles_[device.ip] = device_row_title(device);
  auto w = row_widgets_.find(device.ip);
  if (w == row_widgets_.end()) return;
  if (w->second.title) w->second.title->setText(q(titles_[device.ip]));
  if (w->second.tick)
    w->second.tick->setAccessibleName(q("Use " + titles_[device.ip] + " at " + device.ip));
}

void SetupWizard::name_busy(const std::string& ip) {
  if (!live()) return;
  // Remembered so that add_row_widgets() can repeat the note on a redraw.
  busy_.insert(ip);
  auto w = row_widgets_.find(ip);
  if (w != row_widgets_.end() && w->second.note)
    w->second.note->setText("busy \u2014 in use by another transfer");
}

// ---- Screen 3b: nothing found ---------------------------------------------------------------

void SetupWizard::setup_show_nothing_found() {
  screen_ = Screen::nothing_found;
  subtitle_text_ = "No dash found \u2014 here is why";
  subtitle_color_ = "warning";
  // Log lines and diagnostics are produced once for each survey; setup_start_survey() clears the
  // flag. A later redraw goes through render() straight to build_nothing_found() and reuses
  // nothing_lines_ and diag_path_.
  if (!nothing_written_) {
    nothing_written_ = true;
    const SurveyReport report = report_.value_or(SurveyReport{});
    nothing_lines_ = zero_found_lines(zero_found_facts(report));
    for (const auto& line : nothing_lines_) gui_.log_message(line);
    // Written now, so the evidence exists even if the user just closes the application.
    diag_path_ = gui_.stack().write_survey_diagnostics(report);
  }
  render();
}

void SetupWizard::build_nothing_found() {
  QWidget* inner = fresh_body();
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 8, 0, 0);
  col->setSpacing(0);
  title_block(inner, col);

  auto* box = framed(inner, "setup_reasons");
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(16, 12, 16, 12);
  lines->setSpacing(8);
  for (const auto& text : nothing_lines_) {
    // rfind with position 0 tests just the start of the text. A line that begins with the arrow is
    // drawn semibold in the accent colour; an arrow further in doesn't count.
    const bool action = text.rfind("\u2192", 0) == 0;
    auto* l = wrapped_label(box, q(text),
                            action ? F("Segoe UI Semibold", 11) : F("Segoe UI", 11),
                            action ? "accent" : "text_primary");
    l->setObjectName("setup_reason");
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(l);
  }
  col->addWidget(box);
  col->addSpacing(10);
  // The label is left out when no path was stored, and it shows the file name without its folder.
  if (diag_path_) {
    auto* diag = wrapped_label(inner,
                               q("Diagnostic saved: " + path_to_utf8(diag_path_->filename()) +
                                  " \u2014 'Send report' attaches it for us."),
                               F("Segoe UI", 9), "text_muted");
    diag->setObjectName("setup_diag_label");
    col->addWidget(diag);
  }
  col->addStretch(1);

  auto* buttons = new QHBoxLayout();
  MychronGUI* gui = &gui_;
  auto* skip = link_button(inner, "Skip for now", "setup_skip_link");
  QObject::connect(skip, &QPushButton::clicked, [gui] { gui->setup_skip_from_wizard(); });
  buttons->addWidget(skip);
  buttons->addStretch(1);
  auto* retry = setup_secondary_button(inner, "\u21ba  Retry", "setup_retry_btn");
  retry->setAccessibleName("Retry");
  QObject::connect(retry, &QPushButton::clicked, [this] { setup_start_survey(); });
  buttons->addWidget(retry);
  buttons->addSpacing(8);
  auto* send = setup_primary_button(inner, "Send report to support", "setup_send_report_btn");
  QObject::connect(send, &QPushButton::clicked, [gui] {
    // The overlay goes first, so that it doesn't lie over the window while the feedback dialog is
    // open. This call destroys the wizard, so nothing after it may use the wizard; the handler
    // holds the window instead.
    gui->setup_skip_from_wizard();
    // The preset text is what gets logged if open_feedback() fails without giving a reason of its
    // own.
    std::string error = "no feedback dialog in this build";
    if (!gui->open_feedback(&error))
      gui->log_message("Could not open feedback: " + error);
  });
  buttons->addWidget(send);
  col->addLayout(buttons);
  retry->setFocus(Qt::OtherFocusReason);
}

}  // namespace zek
