/*
 * Shows one day's sessions as a table above a stacked pane that holds either the progress chart or
 * one session's laps. refresh() is the centre: it takes the sessions from the hook, builds sheet_
 * with filter_, then refills the choices, the table and the chart from sheet_. A choice in a combo
 * box goes into filter_ and back through refresh(), while a chosen cell goes to show_laps(), or to
 * show_progress() when it has no laps to show. laps_of_ remembers the session on show, so a later
 * refresh can find it again. Export writes from the same sheet_.
 */
#include "ui/day_sheet_view.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>

#ifdef ZEK_HAVE_CHARTS
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#endif

#include "collect/day_sheet_export.h"
#include "engine/store/names.h"
#include "engine/support/text.h"
#include "platform/atomic_file.h"
#include "ui/rules/fonts.h"
#include "ui/theme.h"

namespace zek {
namespace {

// Table columns before and after the sheet's sessions.
constexpr int kSheetDriverColumn = 0;
constexpr int kSheetVehicleColumn = 1;
// Subtracting this from a table column gives the index into sheet_.columns and row.cells: table
// column 4 is session 2. refresh() adds it and show_laps() takes it off again.
constexpr int kSheetFirstSessionColumn = 2;

// One colour per driver line, readable on both palettes.
constexpr const char* kSheetLineColours[] = {"#1E88E5", "#F4511E", "#43A047", "#8E24AA", "#FB8C00",
                                        "#00ACC1", "#D81B60", "#7CB342", "#3949AB", "#6D4C41"};

QString sheet_qs(const std::string& text) { return QString::fromStdString(text); }

// The colours are looked up at the call and baked into the text, so a style already set on a
// widget keeps them until it is set again.
QString sheet_combo_css() {
  return QString("QComboBox { background-color: %1; color: %2; border: 1px solid %3;"
                 " border-radius: 4px; padding: 2px 8px; }"
                 "QComboBox:focus { border: 1px solid %4; }"
                 "QComboBox QAbstractItemView { background-color: %1; color: %2;"
                 " selection-background-color: %5; }")
      .arg(css_color("bg_tertiary"), css_color("text_primary"), css_color("border"),
           css_color("accent"), css_color("bg_hover"));
}

QString sheet_table_css() {
  return QString("QTableWidget { background-color: %1; color: %2; gridline-color: %3;"
                 " border: none; }"
                 "QTableWidget::item:selected { background-color: %4; color: %2; }"
                 "QTableWidget:focus { border: 1px solid %5; }"
                 "QHeaderView::section { background-color: %6; color: %5; border: none;"
                 " padding: 2px 6px; }"
                 "QTableCornerButton::section { background-color: %6; border: none; }")
      .arg(css_color("bg_secondary"), css_color("text_primary"), css_color("border"),
           css_color("bg_hover"), css_color("accent"), css_color("bg_tertiary"));
}

// The focus rule comes after the shared button style, because the later of two equally specific
// rules wins.
QString sheet_button_css() {
  return rounded_button_css("btn_secondary", "text_primary", "btn_sec_hover", 6) +
         QString("QPushButton:focus { border: 1px solid %1; }").arg(css_color("accent"));
}

// The lap count stands in brackets after the time, so 12 laps end in " (12)", and the session's
// fastest gets a star in front. best_ms may be empty and is passed on as it is.
std::string sheet_cell_text(const SheetSession& s, bool fastest) {
  return (fastest ? "\u2605 " : "") + sheet_time_text(s.best_ms) + " (" + std::to_string(s.laps) +
         ")";
}

// Only a gap above zero gets a plus sign: 1234 ms starts with "+", while the leader's 0 has no
// sign. A missing gap is a dash, which keeps it apart from a gap of zero.
std::string sheet_gap_text(const std::optional<std::int64_t>& gap) {
  if (!gap) return "\u2014";
  return (*gap > 0 ? "+" : "") + sheet_seconds_text(gap);
}

#ifdef ZEK_HAVE_CHARTS

void style_sheet_chart(QChart* chart) {
  chart->setBackgroundBrush(qcolor("bg_secondary"));
  chart->setBackgroundRoundness(0);
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->setTitleBrush(qcolor("text_primary"));
  chart->setTitleFont(F("Segoe UI Semibold", 10));
  chart->legend()->setLabelColor(qcolor("text_primary"));
  chart->legend()->setFont(F("Segoe UI", 9));
  chart->legend()->setAlignment(Qt::AlignRight);
}

void style_sheet_axis(QAbstractAxis* axis) {
  axis->setLabelsColor(qcolor("text_secondary"));
  axis->setLabelsFont(F("Segoe UI", 8));
  axis->setTitleBrush(qcolor("text_secondary"));
  axis->setTitleFont(F("Segoe UI", 8));
  axis->setGridLineColor(qcolor("border"));
  axis->setLinePenColor(qcolor("border"));
}

// y from a little under the fastest to a little over the slowest, in whole tenths.
void fit_sheet_seconds_axis(QValueAxis* axis, double low, double high) {
  // low is above high only when no time was fed in and the callers' start values are still there.
  // Taking 60 for both gives an empty chart an axis of about 59.8 to 60.2.
  if (low > high) low = high = 60.0;
  // The margin is a tenth of the spread, but at least 0.2 s, so equal times still get an axis with
  // some height. From 61.2 to 64.7 the margin is 0.35, and rounding outwards gives 60.8 to 65.1.
  const double margin = std::max(0.2, (high - low) * 0.1);
  axis->setRange(std::floor((low - margin) * 10) / 10, std::ceil((high + margin) * 10) / 10);
  axis->setLabelFormat("%.1f");
}

// Best lap per session for each driver: one line each, x the sessions in time order.
QChart* sheet_progress_chart(const DaySheet& sheet, QObject* tooltip_owner) {
  // The chart has no parent here. The caller hands it to a QChartView, which takes it over.
  auto* chart = new QChart();
  style_sheet_chart(chart);
  auto* x = new QBarCategoryAxis();
  // The category axis keeps one entry per distinct text, so the positions match the sheet's
  // columns as long as the titles differ from each other.
  for (const SheetColumn& c : sheet.columns) x->append(sheet_qs(c.title));
  auto* y = new QValueAxis();
  y->setTitleText("Best lap (s)");
  style_sheet_axis(x);
  style_sheet_axis(y);
  // Both axes must belong to the chart before a series can be attached to them, and the chart owns
  // them from here on.
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // Start values beyond any real time, so the first lap sets both ends. If none comes, low stays
  // above high, which fit_sheet_seconds_axis() takes as "no data".
  double low = 1e18, high = -1e18;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const SheetRow& row = sheet.rows[r];
    auto* series = new QLineSeries();
    series->setName(sheet_qs(row.driver));
    series->setPointsVisible(true);
    // The colour goes by row and starts over after ten, so the eleventh driver shares the first
    // one's. A driver whose row changes in a later sheet changes colour too.
    QPen pen(QColor(kSheetLineColours[r % std::size(kSheetLineColours)]));
    pen.setWidth(2);
    series->setPen(pen);
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      const SheetSession* s = sheet.session_of(row.cells[c]);
      // A session missed or without a time adds no point, so the line runs straight from the
      // session before it to the one after.
      if (!s || !s->best_ms) continue;
      const double seconds = static_cast<double>(*s->best_ms) / 1000.0;
      // x is the column index, not a running count of points, because category c is centred on the
      // value c. Skipped sessions therefore leave their place free.
      series->append(static_cast<double>(c), seconds);
      low = std::min(low, seconds);
      high = std::max(high, seconds);
    }
    // A driver without a single timed lap is still added and so keeps an entry in the legend. The
    // series must be in the chart before its axes are attached.
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
    if (tooltip_owner) {
      // The exact time under the pointer.
      const std::string driver = row.driver;
      // The texts are made up front and copied into the handler, because the sheet is replaced by
      // later refreshes while the chart may still be on screen. Every column gets one, even
      // without a point, so that the index is the column.
      std::vector<std::string> texts;
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        const SheetSession* s = sheet.session_of(row.cells[c]);
        texts.push_back(driver + " \u2014 " + sheet.columns[c].title + ": " +
                        (s ? sheet_time_text(s->best_ms) : std::string("not out")));
      }
      // With tooltip_owner as the context, the connection ends when either the series or the owner
      // goes.
      QObject::connect(series, &QLineSeries::hovered, tooltip_owner,
                       [texts](const QPointF& point, bool state) {
                         // The signal also comes from the line between two points, so x is rounded
                         // to the nearest session: 1.4 shows session 1 and 1.6 session 2.
                         const long c = std::lround(point.x());
                         // A false state means the pointer has left the line. The range check
                         // guards the index into texts.
                         if (!state || c < 0 || c >= static_cast<long>(texts.size())) {
                           QToolTip::hideText();
                           return;
                         }
                         QToolTip::showText(QCursor::pos(), sheet_qs(texts[static_cast<std::size_t>(c)]));
                       });
    }
  }
  // This has to wait until all rows are through, since only then are the lowest and highest times
  // known.
  fit_sheet_seconds_axis(y, low, high);
  return chart;
}

// One session's laps as bars, the best one picked out.
QChart* sheet_laps_chart(const std::vector<int>& laps, QObject* tooltip_owner) {
  // laps holds milliseconds in driving order, so index 0 is lap 1. As with the progress chart, the
  // caller's view takes the result over.
  auto* chart = new QChart();
  style_sheet_chart(chart);
  chart->legend()->hide();
  auto* set = new QBarSet("Lap time (s)");
  set->setColor(qcolor("accent_dim"));
  set->setBorderColor(qcolor("accent"));
  // This colour appears only on selected bars, and the best lap is the one bar selected below.
  set->setSelectedColor(qcolor("success"));
  auto* x = new QBarCategoryAxis();
  double low = 1e18, high = -1e18;
  std::size_t best = 0;
  for (std::size_t i = 0; i < laps.size(); ++i) {
    const double seconds = laps[i] / 1000.0;
    *set << seconds;
    // The numbers are all different, so each bar gets its own category and bar i stands over lap i
    // + 1.
    x->append(QString::number(i + 1));
    low = std::min(low, seconds);
    high = std::max(high, seconds);
    // Strictly less, so the earlier of two equal laps stays the best: 62000, 61500, 61500 picks
    // index 1, which is lap 2.
    if (laps[i] < laps[best]) best = i;
  }
  // Without laps, best is still 0 although there is no bar 0 to select.
  if (!laps.empty()) set->selectBar(static_cast<int>(best));
  auto* series = new QBarSeries();
  series->append(set);
  chart->addSeries(series);
  auto* y = new QValueAxis();
  y->setTitleText("Lap time (s)");
  x->setTitleText("Lap");
  style_sheet_axis(x);
  style_sheet_axis(y);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  series->attachAxis(x);
  series->attachAxis(y);
  // The axis starts just under the fastest lap and not at zero, so the bars show the differences
  // between laps rather than their full lengths.
  fit_sheet_seconds_axis(y, low, high);
  if (tooltip_owner) {
    // The laps are copied into the handler, as the caller's vector is gone by the time the pointer
    // moves. The index counts from 0 and the text from 1, so index 4 reads "Lap 5".
    QObject::connect(set, &QBarSet::hovered, tooltip_owner, [laps](bool state, int index) {
      if (!state || index < 0 || index >= static_cast<int>(laps.size())) {
        QToolTip::hideText();
        return;
      }
      QToolTip::showText(QCursor::pos(), QString("Lap %1: %2").arg(index + 1).arg(sheet_qs(
                                             sheet_time_text(laps[static_cast<std::size_t>(index)]))));
    });
  }
  return chart;
}

// A new QChartView comes with an empty chart of its own, so the first fill already has an old
// chart to dispose of.
QChartView* sheet_chart_view(QWidget* parent, const char* name, const QString& accessible) {
  auto* view = new QChartView(parent);
  view->setObjectName(name);
  view->setAccessibleName(accessible);
  view->setRenderHint(QPainter::Antialiasing);
  view->setFocusPolicy(Qt::StrongFocus);
  view->setBackgroundBrush(qcolor("bg_secondary"));
  view->setFrameShape(QFrame::NoFrame);
  return view;
}

#endif  // ZEK_HAVE_CHARTS

}  // namespace

DaySheetView::DaySheetView(QWidget* parent, DaySheetHooks hooks)
    : QWidget(parent), hooks_(std::move(hooks)) {
  // Only the widgets are made here. No hook is called before the first refresh() or a user's
  // action.
  setObjectName("day_sheet_view");
  build();
}

void DaySheetView::build() {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(15, 4, 15, 4);
  col->setSpacing(6);

  auto* choices = new QHBoxLayout();
  choices->setSpacing(6);
  // The three boxes share one handler, which reads all of them, so it doesn't matter which one was
  // changed. They stand in the row in the order of these calls.
  auto combo = [&](const char* name, const QString& accessible, int width) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    c->setAccessibleName(accessible);
    c->setToolTip(accessible);
    c->setMinimumWidth(width);
    c->setFont(F("Segoe UI", 10));
    c->setStyleSheet(sheet_combo_css());
    c->setFocusPolicy(Qt::StrongFocus);
    // activated comes only from the user's choice, not from setCurrentIndex(), so refilling the
    // boxes does not start another refresh.
    connect(c, &QComboBox::activated, this, [this](int) { on_choice_changed(); });
    choices->addWidget(c);
    return c;
  };
  day_combo_ = combo("day_sheet_day", "Day", 120);
  championship_combo_ = combo("day_sheet_championship", "Championship", 150);
  round_combo_ = combo("day_sheet_round", "Round", 100);
  summary_ = make_label(this, "", F("Segoe UI", 10), "text_secondary");
  summary_->setObjectName("day_sheet_summary");
  // An explicit minimum lets the layout squeeze the label below the width of its text.
  // fill_choices() repeats the whole text in the tooltip.
  summary_->setMinimumWidth(40);
  choices->addWidget(summary_, 1);
  export_btn_ = new QPushButton("\U0001F4BE  Export day sheet\u2026", this);
  export_btn_->setObjectName("day_sheet_export_btn");
  export_btn_->setFont(CF("Segoe UI", 10, "bold"));
  export_btn_->setStyleSheet(sheet_button_css());
  export_btn_->setCursor(Qt::PointingHandCursor);
  export_btn_->setToolTip("Write the day sheet as CSV and the chart as PNG into a folder");
  keyboard_button(export_btn_, "Export day sheet");
  connect(export_btn_, &QPushButton::clicked, this, [this] { on_export(); });
  choices->addWidget(export_btn_);
  col->addLayout(choices);

  table_ = new QTableWidget(this);
  table_->setObjectName("day_sheet_table");
  table_->setAccessibleName("Day sheet: best lap and laps of each driver's sessions");
  table_->setStyleSheet(sheet_table_css());
  table_->setFont(F("Segoe UI", 9));
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setFont(F("Segoe UI Semibold", 9));
  table_->horizontalHeader()->setHighlightSections(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Tab leaves the table instead of walking through its cells, so the keyboard can reach the
  // buttons and the chart.
  table_->setTabKeyNavigation(false);
  table_->setFocusPolicy(Qt::StrongFocus);
  // The filter sees keys before the table's own handling, which is how Enter, Space and Esc get
  // their meaning here.
  table_->installEventFilter(this);
  // One click may raise both this signal and cellActivated, depending on the platform's activation
  // setting. That does no harm, since choosing the same cell twice shows the same laps and does
  // not toggle them.
  connect(table_, &QTableWidget::cellClicked, this, [this](int r, int c) { on_cell_chosen(r, c); });
  connect(table_, &QTableWidget::cellActivated, this,
          [this](int r, int c) { on_cell_chosen(r, c); });
  col->addWidget(table_);

  lower_ = new QStackedWidget(this);
  lower_->setObjectName("day_sheet_lower");
  lower_->setMinimumHeight(120);
#ifdef ZEK_HAVE_CHARTS
  progress_view_ = sheet_chart_view(lower_, "day_sheet_chart", "Best lap per session of each driver");
#else
  auto* note = make_label(lower_,
                          "This build has no charts: the table above holds every time, and a "
                          "lap timer's session lists its laps when chosen.",
                          F("Segoe UI", 10), "text_secondary");
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignCenter);
  progress_view_ = note;
  progress_view_->setObjectName("day_sheet_chart_note");
#endif
  // The order of the two pages counts: this must be page 0, as show_progress(), show_laps() and
  // laps_shown() go by the index.
  lower_->addWidget(progress_view_);

  auto* laps_page = new QWidget(lower_);
  auto* laps_col = new QVBoxLayout(laps_page);
  laps_col->setContentsMargins(0, 0, 0, 0);
  laps_col->setSpacing(4);
  auto* laps_head = new QHBoxLayout();
  back_btn_ = new QPushButton("\u2190  Progress chart", laps_page);
  back_btn_->setObjectName("day_sheet_back_btn");
  back_btn_->setFont(CF("Segoe UI", 10));
  back_btn_->setStyleSheet(sheet_button_css());
  back_btn_->setCursor(Qt::PointingHandCursor);
  back_btn_->setToolTip("Back to the progress chart (Esc)");
  keyboard_button(back_btn_, "Back to the progress chart");
  connect(back_btn_, &QPushButton::clicked, this, [this] { show_progress(); });
  laps_head->addWidget(back_btn_);
  laps_title_ = make_label(laps_page, "", F("Segoe UI Semibold", 10), "text_primary");
  laps_title_->setObjectName("day_sheet_laps_title");
  laps_head->addWidget(laps_title_, 1);
  laps_col->addLayout(laps_head);
#ifdef ZEK_HAVE_CHARTS
  laps_view_ = sheet_chart_view(laps_page, "day_sheet_laps_chart", "Lap times of the chosen session");
#else
  auto* list = new QListWidget(laps_page);
  list->setObjectName("day_sheet_laps_list");
  list->setAccessibleName("Lap times of the chosen session");
  list->setFont(F("Consolas", 10));
  list->setStyleSheet(QString("QListWidget { background-color: %1; color: %2; border: none; }")
                          .arg(css_color("bg_secondary"), css_color("text_primary")));
  laps_view_ = list;
#endif
  laps_col->addWidget(laps_view_, 1);
  lower_->addWidget(laps_page);
  col->addWidget(lower_, 1);
}

void DaySheetView::refresh() {
  // Without a hook the sheet is built from an empty list, and the view shows its "no sessions"
  // state.
  const std::vector<SheetSession> sessions = hooks_.sessions ? hooks_.sessions() : std::vector<SheetSession>{};
  sheet_ = build_day_sheet(sessions, filter_);
  // A choice that no longer has sessions (the history was cleared) falls back to all of them.
  if (sheet_.rows.empty() && (!filter_.day.empty() || !filter_.championship.empty() ||
                              !filter_.round.empty())) {
    // All three choices are dropped together, not just the one that no longer fits, and the sheet
    // is built again from the same sessions.
    filter_ = {};
    sheet_ = build_day_sheet(sessions, filter_);
  }
  // All three read sheet_, so they come after its final build, including the fallback above.
  fill_choices();
  fill_table();
  fill_progress_chart();
  // A session's laps stay in view while sessions land (auto mode refreshes the sheet).
  if (laps_of_) {
    // The pair is copied, because show_laps() writes laps_of_ again. The session is looked up by
    // address and file name since new sessions can shift its row and column, and show_laps() then
    // reads its laps afresh.
    const auto [ip, filename] = *laps_of_;
    for (std::size_t r = 0; r < sheet_.rows.size(); ++r)
      for (std::size_t c = 0; c < sheet_.columns.size(); ++c)
        if (const SheetSession* s = sheet_.session_of(sheet_.rows[r].cells[c]);
            s && s->ip == ip && s->filename == filename &&
            show_laps(static_cast<int>(r), static_cast<int>(c) + kSheetFirstSessionColumn))
          return;
  }
  // Reached when no laps were open, or when their session is no longer in the sheet or cannot be
  // shown. In the last two cases it is forgotten as well.
  show_progress();
}

void DaySheetView::fill_choices() {
  // While this is set, on_choice_changed() returns at once, so half-filled boxes can never be read
  // back into filter_.
  filling_ = true;
  auto fill = [](QComboBox* combo, const QString& all, const std::vector<std::string>& items,
                 const std::string& chosen) {
    combo->clear();
    // The "all" entry carries an empty string as its data, which is what filter_ uses for "no
    // restriction". The day box has it only as a placeholder when there are no days.
    if (!all.isEmpty()) combo->addItem(all, QString());
    for (const auto& item : items) combo->addItem(sheet_qs(item), sheet_qs(item));
    // findData() gives -1 for a value not in the list, and the max below turns that into the first
    // entry.
    const int at = combo->findData(sheet_qs(chosen));
    combo->setCurrentIndex(std::max(0, at));
  };
  // The boxes show what the sheet was built for, not what filter_ asks. The day on display enters
  // filter_ only once the user makes a choice in one of the boxes.
  fill(day_combo_, sheet_.days.empty() ? QString("No filed sessions") : QString(), sheet_.days,
       sheet_.day);
  fill(championship_combo_, "All championships", sheet_.championships, sheet_.championship);
  // The rounds are listed as their folders are named, and chosen from that list.
  fill(round_combo_, "All rounds", sheet_.rounds, sheet_.round);
  std::size_t sessions = sheet_.sessions.size();
  std::string summary;
  if (sheet_.rows.empty()) {
    summary = "No sessions filed on this day yet.";
  } else {
    // The summary names the first row's driver as the fastest, so it relies on the rows coming
    // best first.
    const SheetRow& first = sheet_.rows.front();
    summary = std::to_string(sheet_.rows.size()) + " driver(s), " + std::to_string(sessions) +
              " session(s)";
    if (first.best_ms) summary += "  \u2022  fastest " + first.driver + " " + sheet_time_text(first.best_ms);
  }
  summary_->setText(sheet_qs(summary));
  summary_->setToolTip(sheet_qs(summary));
  export_btn_->setEnabled(!sheet_.rows.empty());
  filling_ = false;
}

void DaySheetView::fill_table() {
  const int sessions = static_cast<int>(sheet_.columns.size());
  // With three sessions the columns are 0 driver, 1 vehicle, 2 to 4 sessions, 5 best and 6 gap,
  // seven in all.
  const int best_column = kSheetFirstSessionColumn + sessions;
  const int gap_column = best_column + 1;
  // clear() deletes the old items and headings but keeps the size. The new column count must be
  // set before the labels, as labels beyond it are ignored.
  table_->clear();
  table_->setRowCount(static_cast<int>(sheet_.rows.size()));
  table_->setColumnCount(gap_column + 1);
  QStringList headings = {"Driver", "Vehicle"};
  for (const SheetColumn& c : sheet_.columns) headings << sheet_qs(c.title);
  headings << "Best" << "Gap (s)";
  table_->setHorizontalHeaderLabels(headings);
  const QFont plain = F("Segoe UI", 9);
  const QFont bold = F("Segoe UI", 9, "bold");
  // The table owns the new item. The pointer is returned only so that the caller can add a tooltip
  // or background right away.
  auto item = [&](int r, int c, const std::string& text, const QFont& font,
                  std::string_view colour = "text_primary") {
    auto* it = new QTableWidgetItem(sheet_qs(text));
    it->setFont(font);
    it->setForeground(qcolor(colour));
    it->setTextAlignment(c <= kSheetVehicleColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    table_->setItem(r, c, it);
    return it;
  };
  for (int r = 0; r < static_cast<int>(sheet_.rows.size()); ++r) {
    const SheetRow& row = sheet_.rows[static_cast<std::size_t>(r)];
    item(r, kSheetDriverColumn, row.driver, bold);
    item(r, kSheetVehicleColumn, join(row.vehicles, ", "), plain, "text_secondary");
    for (int c = 0; c < sessions; ++c) {
      // Each row has one cell per sheet column, also for sessions the driver missed, so c serves
      // both row.cells and sheet_.columns.
      const SheetCell& cell = row.cells[static_cast<std::size_t>(c)];
      const SheetSession* s = sheet_.session_of(cell);
      if (!s) {
        item(r, kSheetFirstSessionColumn + c, "\u2014", plain, "text_muted")
            ->setToolTip("Not out in this session");
        continue;
      }
      // A missing time is tested before "fastest", so a session without a timed lap is muted in
      // any case.
      auto* it = item(r, kSheetFirstSessionColumn + c, sheet_cell_text(*s, cell.fastest),
                      cell.fastest ? bold : plain,
                      !s->best_ms ? "text_muted" : cell.fastest ? "success" : "text_primary");
      std::string tip = sheet_.columns[static_cast<std::size_t>(c)].title + ", " + s->hour + ": " +
                        sheet_time_text(s->best_ms) + ", " + std::to_string(s->laps) + " laps";
      if (cell.fastest) tip += " \u2014 fastest of the session";
      else if (cell.gap_ms) tip += ", +" + sheet_seconds_text(cell.gap_ms) + " s";
      if (!s->vehicle.empty()) tip += "\nVehicle: " + s->vehicle;
      if (!s->path.empty()) tip += "\n" + s->path;
      // The same kind and path are required by show_laps(), so the hint stands on cells that can
      // open. Keep the two conditions in step.
      if (s->kind == DeviceKind::unigo && !s->path.empty()) tip += "\nClick or press Enter for its laps";
      it->setToolTip(sheet_qs(tip));
      if (cell.fastest) it->setBackground(qcolor("bg_tertiary"));
    }
    auto* best = item(r, best_column, sheet_time_text(row.best_ms), bold,
                      row.best_ms ? "accent" : "text_muted");
    best->setToolTip("The driver's best lap of the day");
    // This gap is to the day's best, while the gap in a session cell's tooltip is to that
    // session's best.
    item(r, gap_column, sheet_gap_text(row.gap_ms), plain)->setToolTip("Behind the day's fastest, in seconds");
  }
  // No vehicle names at all (a dash without the setting): no column for them.
  const bool any_vehicle = std::any_of(sheet_.rows.begin(), sheet_.rows.end(),
                                       [](const SheetRow& r) { return !r.vehicles.empty(); });
  // The column is hidden and not left out, so the session columns keep their fixed offset.
  table_->setColumnHidden(kSheetVehicleColumn, !any_vehicle);
  table_->resizeColumnsToContents();
  // Each column gets 6 pixels of air but stops at 200, so 120 becomes 126 and 230 becomes 200. A
  // long vehicle list cannot push the sessions out of view.
  for (int c = 0; c < table_->columnCount(); ++c)
    table_->setColumnWidth(c, std::min(table_->columnWidth(c) + 6, 200));
  const int row_height = std::max(22, table_row_height() * 3 / 4);  // denser than the session table
  table_->verticalHeader()->setDefaultSectionSize(row_height);
  // As high as its rows (the chart takes the rest), and never so low that fewer than four
  // drivers show.
  const int rows = table_->rowCount();
  // Everything but the rows: the heading, both frame edges and the horizontal scroll bar, whose
  // height is counted whether it shows or not.
  const int chrome = table_->horizontalHeader()->sizeHint().height() + 2 * table_->frameWidth() +
                     table_->horizontalScrollBar()->sizeHint().height();
  // With rows of 22 pixels, ten drivers allow up to 220 plus the chrome and need at least 88. One
  // driver gives 22 for both, and an empty table counts as one row.
  table_->setMaximumHeight(chrome + std::max(rows, 1) * row_height);
  table_->setMinimumHeight(chrome + std::min(std::max(rows, 1), 4) * row_height);
}

void DaySheetView::fill_progress_chart() {
#ifdef ZEK_HAVE_CHARTS
  // The cast holds because build() puts a QChartView here under the same macro. Without charts
  // this method does nothing and the note stays.
  auto* view = static_cast<QChartView*>(progress_view_.data());
  QChart* old = view->chart();
  QChart* chart = sheet_progress_chart(sheet_, this);
  chart->setTitle(sheet_qs("Best lap per session \u2014 " + (sheet_.day.empty() ? std::string("no day") : sheet_.day)));
  view->setChart(chart);
  // The view takes the new chart but leaves the old one to whoever gave it.
  if (old && old != chart) old->deleteLater();
#endif
}

bool DaySheetView::show_laps(int row, int column) {
  // column counts as in the table, so the driver and vehicle columns come out negative, and the
  // best and gap columns land past the last session. All four are refused below.
  const int c = column - kSheetFirstSessionColumn;
  if (row < 0 || row >= static_cast<int>(sheet_.rows.size()) || c < 0 ||
      c >= static_cast<int>(sheet_.columns.size()))
    return false;
  const SheetRow& r = sheet_.rows[static_cast<std::size_t>(row)];
  const SheetSession* s = sheet_.session_of(r.cells[static_cast<std::size_t>(c)]);
  // Each refusal comes before anything is changed, so after false the pane is as it was and the
  // caller decides what to show.
  if (!s || s->kind != DeviceKind::unigo || s->path.empty() || !hooks_.lap_times) return false;
  const std::vector<int> laps = hooks_.lap_times(*s);
  const std::string title = r.driver + " \u2014 " + sheet_.columns[static_cast<std::size_t>(c)].title +
                            ": " + std::to_string(laps.size()) + " valid lap(s), best " +
                            sheet_time_text(s->best_ms);
  laps_title_->setText(sheet_qs(title));
  laps_title_->setAccessibleName(sheet_qs(title));
#ifdef ZEK_HAVE_CHARTS
  auto* view = static_cast<QChartView*>(laps_view_.data());
  QChart* old = view->chart();
  // As with the progress chart, the view does not delete the chart it had, so that is done here
  // once control is back in the event loop.
  view->setChart(sheet_laps_chart(laps, this));
  if (old) old->deleteLater();
#else
  auto* list = static_cast<QListWidget*>(laps_view_.data());
  list->clear();
  // min_element returns the first of equal laps, the same one the bar chart picks out. Without
  // laps it returns end(), and the loop below does not run.
  const auto best = std::min_element(laps.begin(), laps.end());
  for (std::size_t i = 0; i < laps.size(); ++i)
    list->addItem(QString("Lap %1   %2%3")
                      .arg(i + 1, 3)
                      .arg(sheet_qs(sheet_time_text(laps[i])))
                      .arg(laps.begin() + static_cast<long>(i) == best ? "   \u2605 best" : ""));
#endif
  lower_->setCurrentIndex(1);
  // Kept by address and file name rather than by cell, so that refresh() can find the session
  // after its row or column has moved.
  laps_of_ = std::make_pair(s->ip, s->filename);
  return true;
}

void DaySheetView::show_progress() {
  // Forgetting the session matters as much as changing the page: otherwise the next refresh()
  // would open its laps again.
  laps_of_.reset();
  if (lower_) lower_->setCurrentIndex(0);
}

void DaySheetView::on_cell_chosen(int row, int column) {
  // A cell without laps to show, such as a driver's name or a dash, thus closes the laps that are
  // open.
  if (!show_laps(row, column)) show_progress();
}

void DaySheetView::on_choice_changed() {
  if (filling_) return;
  // The values are copied out before refresh(), which empties and refills these boxes. "All"
  // entries give an empty string.
  const std::string day = day_combo_->currentData().toString().toStdString();
  const std::string championship = championship_combo_->currentData().toString().toStdString();
  const std::string round = round_combo_->currentData().toString().toStdString();
  // Another championship keeps the day; its rounds are its own.
  if (championship != filter_.championship) filter_.round.clear();
  else filter_.round = round;
  filter_.day = day;
  filter_.championship = championship;
  refresh();
}

bool DaySheetView::laps_shown() const { return lower_ && lower_->currentIndex() != 0; }

// Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of firing
// the shortcut. The laps are then closed in keyPressEvent(). With no laps open, Esc is left to the
// window.
bool DaySheetView::event(QEvent* event) {
  // Esc closes the laps here before the window's Esc (Stop) sees it.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && laps_shown()) {
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

bool DaySheetView::eventFilter(QObject* watched, QEvent* event) {
  // The table has the focus when a cell was chosen, so it is sent the event first and the same
  // claim on Esc is made for it here.
  if (watched == table_ && event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && laps_shown()) {
    event->accept();
    return true;
  }
  if (watched == table_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Without a current cell both values are -1, which show_laps() refuses, so the progress
      // chart is shown.
      on_cell_chosen(table_->currentRow(), table_->currentColumn());
      return true;
    }
    // The press that follows the override accepted above. The focus is already on the table and
    // stays there.
    if (key->key() == Qt::Key_Escape && laps_shown()) {
      show_progress();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DaySheetView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && laps_shown()) {
    show_progress();
    // The focus may be on the Back button, whose page has just been hidden, so it goes back to the
    // table where the session was chosen.
    table_->setFocus(Qt::ShortcutFocusReason);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Draws a second chart in a view that is never shown, so the picture has the asked size whatever
// the window's. Without a tooltip owner no hover handlers are connected, and the chart goes with
// the local view.
QImage DaySheetView::chart_image(const QSize& size) const {
#ifdef ZEK_HAVE_CHARTS
  QChartView view;
  view.setRenderHint(QPainter::Antialiasing);
  view.setFrameShape(QFrame::NoFrame);
  QChart* chart = sheet_progress_chart(sheet_, nullptr);
  chart->setTitle(sheet_qs("Best lap per session \u2014 " + sheet_.day));
  view.setChart(chart);
  view.resize(size);
  return view.grab().toImage();
#else
  // The table is fitted inside the size with its proportions kept, so one side may come out
  // smaller: 600 by 200 asked for at 1200 by 700 becomes 1200 by 400.
  return table_ ? table_->grab().toImage().scaled(size, Qt::KeepAspectRatio) : QImage();
#endif
}

bool DaySheetView::export_to(const std::filesystem::path& folder,
                             std::vector<std::filesystem::path>* written, std::string* error) {
  std::error_code ec;
  // The form with an error code does not throw. Its result is not looked at here, and trouble with
  // the folder is left to the writes to report.
  std::filesystem::create_directories(folder, ec);
  const std::string stem = day_sheet_file_stem(sheet_);
  const auto csv = folder / path_from_utf8(stem + ".csv");
  const auto png = folder / path_from_utf8(stem + ".png");
  // The CSV goes first and stays if the picture then fails. Each file is written whole, but the
  // pair is not undone together.
  if (auto s = platform::atomic_write_file(csv, day_sheet_csv(sheet_)); !s) {
    if (error) *error = path_to_utf8(csv) + ": " + s.error;
    return false;
  }
  // The PNG is encoded in memory first, so a chart that cannot be drawn touches no file and the
  // write gets all bytes at once.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!chart_image(QSize(1200, 700)).save(&buffer, "PNG")) {
    if (error) *error = "the chart could not be drawn";
    return false;
  }
  // The length is passed along because PNG data contains zero bytes, at which a plain C string
  // would end.
  if (auto s = platform::atomic_write_file(png, std::string_view(bytes.constData(),
                                                                 static_cast<std::size_t>(bytes.size())));
      !s) {
    if (error) *error = path_to_utf8(png) + ": " + s.error;
    return false;
  }
  // Filled only on success, and always with the CSV first, which on_export() relies on when it
  // names the files.
  if (written) *written = {csv, png};
  return true;
}

void DaySheetView::on_export() {
  // The button is disabled for an empty sheet, but this method is public and can be called without
  // it.
  if (sheet_.rows.empty()) return;
  const std::filesystem::path proposed =
      hooks_.export_folder ? hooks_.export_folder(sheet_) : std::filesystem::path();
  // Left empty when the user cancels, by the hook or by the dialog's empty string, and the export
  // then ends without a message.
  std::optional<std::filesystem::path> folder;
  if (hooks_.choose_folder) {
    folder = hooks_.choose_folder(proposed);
  } else {
    const QString chosen = QFileDialog::getExistingDirectory(this, "Export day sheet",
                                                             sheet_qs(path_to_utf8(proposed)));
    if (!chosen.isEmpty()) folder = path_from_utf8(chosen.toStdString());
  }
  if (!folder) return;
  std::vector<std::filesystem::path> written;
  std::string error;
  if (!export_to(*folder, &written, &error)) {
    const std::string text = "Day sheet not exported \u2014 " + error;
    if (hooks_.log) hooks_.log(text);
    if (hooks_.status) hooks_.status(text, "error");
    return;
  }
  // The CSV is named with its whole path and the picture by name only, as both are in the same
  // folder.
  const std::string text = "Day sheet exported: " + path_to_utf8(written[0]) + " and " +
                           path_to_utf8(written[1].filename());
  if (hooks_.log) hooks_.log(text);
  if (hooks_.status) hooks_.status(text, "success");
}

}  // namespace zek
