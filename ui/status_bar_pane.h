#pragma once

// The window's status bar: the last line said (statistics, log lines, auto mode's countdown),
// the overall progress of a run, its elapsed time, and the two links. The pane owns its
// widgets; the controller tells it what to show. A theme switch builds the bar afresh, and
// until the first build every call does nothing.

#include <functional>

#include <QPointer>
#include <QString>

#include "collect/events.h"

class QLabel;
class QWidget;

namespace zek {

class ProgressBar;

class StatusBarPane {
 public:
  struct Hooks {
    std::function<void()> report;   // "Report a bug / suggestion"
    std::function<void()> powered;  // "Powered by Brellow"
  };

  explicit StatusBarPane(Hooks hooks) : hooks_(std::move(hooks)) {}

  // A new bar under `parent` (the previous one went with its frame).
  QWidget* build(QWidget* parent);

  void show_text(const QString& text);
  // "done/total files" and the bar while a run has files; a scan without any runs the bar
  // back and forth; otherwise both are empty.
  void show_progress(const ProgressCounters& counters);
  void clear_progress();
  // "⏱ m:ss" of a running run.
  void show_elapsed(const QString& minutes_seconds);

 private:
  Hooks hooks_;
  QPointer<QLabel> stats_;
  QPointer<QLabel> overall_;
  QPointer<ProgressBar> progress_;
  QPointer<QLabel> time_;
};

}  // namespace zek
