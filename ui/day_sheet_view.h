#pragma once

// The Day sheet view, shown in place of the session table: which day (and championship and
// round), a table of every driver's sessions of that day (one column per session in time order,
// the session's fastest starred, each driver's best in bold with the gap in seconds), and under
// it a chart of each driver's best lap per session. Choosing a lap timer's cell (a click, Enter
// or Space) shows that session's laps in place of the chart, Esc or "Back" the chart again.
// "Export day sheet…" writes the sheet's CSV and a PNG of the chart into a folder the user
// picks. The sheet itself is collect/'s (collect/day_sheet.h); this view only shows it.
//
// Builds without Qt Charts (the Windows toolkit has none): there the chart is a note and a
// session's laps are a plain list.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "collect/day_sheet.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace zek {

struct DaySheetHooks {
  // The sessions the sheet is built from (the history's and this run's listed ones).
  std::function<std::vector<SheetSession>()> sessions;
  // Where "Export day sheet…" proposes to write (the round's folder).
  std::function<std::filesystem::path(const DaySheet&)> export_folder;
  // Asks for a folder, starting at the one given; nothing when the user cancels. Empty: the
  // platform's folder chooser.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> choose_folder;
  // A lap timer session's valid lap times (ms) from its filed file.
  std::function<std::vector<int>(const SheetSession&)> lap_times;
  std::function<void(const std::string&)> log;
  std::function<void(const std::string& text, const std::string& color_key)> status;
};

class DaySheetView : public QWidget {
  Q_OBJECT

 public:
  // Empty until the first refresh().
  DaySheetView(QWidget* parent, DaySheetHooks hooks);

  // Builds the sheet again from the hooks' sessions, keeping the day, championship and round
  // chosen while they still have sessions.
  void refresh();
  const DaySheet& sheet() const { return sheet_; }

  // The laps of the session in a table cell (row, sheet column); false when it has none to
  // show (a dash's session, no session, a file that cannot be read).
  bool show_laps(int row, int column);
  void show_progress();
  // The CSV and the PNG of the chart into `folder`, each complete or not at all; the two
  // paths written, or the reason.
  bool export_to(const std::filesystem::path& folder, std::vector<std::filesystem::path>* written,
                 std::string* error);
  void on_export();

  // The chart as a picture (the table when the build has no charts).
  QImage chart_image(const QSize& size) const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Enter and Space on a table cell choose it, as a click does.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool laps_shown() const;
  void build();
  void fill_choices();
  void fill_table();
  void fill_progress_chart();
  void on_choice_changed();
  void on_cell_chosen(int row, int column);

  DaySheetHooks hooks_;
  DaySheet sheet_;
  SheetFilter filter_;
  bool filling_ = false;
  std::optional<std::pair<std::string, std::string>> laps_of_;  // (ip, file) whose laps show
  QPointer<QComboBox> day_combo_, championship_combo_, round_combo_;
  QPointer<QPushButton> export_btn_, back_btn_;
  QPointer<QLabel> summary_, laps_title_;
  QPointer<QTableWidget> table_;
  QPointer<QStackedWidget> lower_;   // 0: the progress chart, 1: one session's laps
  QPointer<QWidget> progress_view_;  // a QChartView, or a note without charts
  QPointer<QWidget> laps_view_;      // a QChartView, or a QListWidget without charts
};

}  // namespace zek
