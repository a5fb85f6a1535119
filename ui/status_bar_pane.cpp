#include "ui/status_bar_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/theme.h"
#include "ui/widgets/eliding_label.h"
#include "ui/widgets/progress_bar.h"

namespace zek {

QWidget* StatusBarPane::build(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setObjectName("status_bar");
  bar->setFixedHeight(34);
  paint_background(bar, "bg_tertiary");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(14, 4, 14, 4);
  row->setSpacing(0);
  const QFont font = F("Segoe UI", 10);

  row->addWidget(make_label(bar, "\u25cf", font, "text_muted"));
  row->addSpacing(6);
  stats_ = new ElidingLabel("Ready  \u00b7  Scan Network or start Auto Mode", bar);
  stats_->setFont(font);
  paint_text(stats_, "text_secondary");
  stats_->setObjectName("stats_label");
  stats_->setMinimumWidth(0);
  stats_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(stats_, 1);
  // Keeps an elided statistics text ("…") from running into the overall label.
  row->addSpacing(8);

  overall_ = make_label(bar, "", font, "text_secondary");
  overall_->setObjectName("overall_label");
  row->addWidget(overall_);
  row->addSpacing(8);
  progress_ = new ProgressBar(bar, 160, 6);
  progress_->setObjectName("overall_progress");
  row->addWidget(progress_);
  row->addSpacing(8);
  auto separator = [&] {
    row->addSpacing(6);
    row->addWidget(make_label(bar, "\u2502", font, "border"));
    row->addSpacing(6);
  };
  separator();
  time_ = make_label(bar, "\u23f1  \u2014", font, "text_secondary");
  time_->setObjectName("time_label");
  row->addWidget(time_);
  separator();
  // Flat buttons that look like links: reachable with Tab, pressed with Enter or Space.
  auto* report = new QPushButton("Report a bug / suggestion", bar);
  report->setObjectName("report_link");
  report->setFont(F("Segoe UI", 10, "underline"));
  report->setCursor(Qt::PointingHandCursor);
  report->setFlat(true);
  report->setStyleSheet(link_button_css("text_muted"));
  keyboard_button(report);
  QObject::connect(report, &QPushButton::clicked, [this] {
    if (hooks_.report) hooks_.report();
  });
  row->addWidget(report);
  row->addSpacing(8);
  auto* powered = new QPushButton("Powered by Brellow", bar);
  powered->setObjectName("powered_link");
  powered->setFont(F("Segoe UI", 10, "bold"));
  powered->setCursor(Qt::PointingHandCursor);
  powered->setFlat(true);
  powered->setStyleSheet(link_button_css("accent"));
  keyboard_button(powered);
  QObject::connect(powered, &QPushButton::clicked, [this] {
    if (hooks_.powered) hooks_.powered();
  });
  row->addWidget(powered);
  return bar;
}

void StatusBarPane::show_text(const QString& text) {
  if (stats_) stats_->setText(text);
}

void StatusBarPane::show_progress(const ProgressCounters& counters) {
  if (!progress_ || !overall_) return;
  const std::int64_t total = counters.total_files;
  const std::int64_t done = counters.downloaded_count;
  if (total > 0) {
    progress_->set_progress(static_cast<double>(done) / static_cast<double>(total));
    overall_->setText(QString("%1/%2 files").arg(done).arg(total));
  } else if (counters.scan_in_progress) {
    progress_->set_indeterminate(true);
    overall_->setText("");
  } else {
    progress_->set_progress(0.0);
    overall_->setText("");
  }
}

void StatusBarPane::clear_progress() {
  if (overall_) overall_->setText("");
  if (progress_) progress_->set_progress(0.0);
}

void StatusBarPane::show_elapsed(const QString& minutes_seconds) {
  if (time_) time_->setText("\u23f1 " + minutes_seconds);
}

}  // namespace zek
