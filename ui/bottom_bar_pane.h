#pragma once

// The window's bottom bar: Auto Mode, Auto Scan, Scan Network, Download All and Download
// Selected, whose place Stop takes while manual work runs and Retry failed after a run with
// failures. The pane owns the buttons; the controller decides what they say (busy, which
// auto mode runs) and the pane restyles and relabels them. A theme switch builds the bar
// afresh, and until the first build every call does nothing.

#include <cstddef>
#include <functional>

#include <QPointer>
#include <QString>

class QPushButton;
class QWidget;

namespace zek {

class BottomBarPane {
 public:
  struct Hooks {
    std::function<void()> auto_toggle;
    std::function<void()> auto_scan_toggle;
    std::function<void()> scan;
    std::function<void()> download_all;
    std::function<void()> download_selected;
    std::function<void()> stop;
    std::function<void()> retry_failed;
  };

  // What stands in Download Selected's place.
  enum class RunButton { download_selected, stop, retry_failed };

  explicit BottomBarPane(Hooks hooks) : hooks_(std::move(hooks)) {}

  // A new bar under `parent` (the previous one went with its frame).
  QWidget* build(QWidget* parent);

  // Idle (`enabled`) or during an operation: the download buttons are restyled, never
  // disabled (a click during an operation is the handlers' to decide).
  void show_enabled(bool enabled);
  // Which auto mode runs: downloading, or scanning only.
  void show_auto(bool downloading, bool scan_only);
  // "↺  Restart Scan" while a scan or auto mode runs, else "Scan Network".
  void show_scan_busy(bool busy);
  // Download Selected, Stop or "Retry failed (n)" in the one place.
  void show_run_button(RunButton which, std::size_t failed = 0);
  // A relabelled button may need more room than its old text.
  void fit();

 private:
  Hooks hooks_;
  QPointer<QPushButton> auto_, auto_scan_, scan_, download_, download_sel_, stop_, retry_;
  RunButton run_button_ = RunButton::download_selected;
  std::size_t failed_ = 0;
};

}  // namespace zek
