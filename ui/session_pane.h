#pragma once

// The session pane: the table of dashes and sessions under the session bar. It owns the item
// model (which outlives every rebuild of the frame) and the view built into the frame's slot,
// and keeps the rows of the last rebuild (Download Selected reads them). What the rows are,
// the column order of each view and what a menu does come from the controller: the rows as
// collect/ builds them, the view's hooks as SessionTableView takes them. Until the first
// build, calls that need the view do nothing.

#include <cstddef>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>

#include "collect/column_order.h"
#include "collect/events.h"
#include "collect/table_view.h"
#include "ui/session_table_view.h"

class QObject;
class QWidget;

namespace zek {

class SessionTableModel;

class SessionPane {
 public:
  // `model_owner` holds the model (the root window: it goes with the window).
  SessionPane(QObject* model_owner, SessionTableView::Hooks hooks);

  // A new view in `slot` (the previous one went with its frame) over the same model, styled
  // in the current palette, showing `view` in `order`.
  void build(QWidget* slot, const std::string& view, const ColumnOrder& order);
  // Shows the columns of `view` in `order`.
  void show_view(const std::string& view, const ColumnOrder& order);

  // Marks the heading the rows are sorted by (kept for the next build of the view).
  void show_sort(TableColumn column, bool descending);

  // Every row at once, in display order; a row update in place; no rows at all.
  void show_rows(std::vector<TableRow> rows);
  void update_row(const RowUpdate& update);
  void clear();

  // The selected rows' ids in the order the user picked them, and the rows they come from.
  std::vector<std::string> selected_ids() const;
  const std::vector<TableRow>& rows() const { return rows_; }
  // The session rows shown under a dash (0 when it has no row in the table).
  std::size_t shown_sessions_of(const std::string& ip) const;

 private:
  // The table's style sheet in the current palette and font scale.
  static QString style_sheet();

  SessionTableView::Hooks hooks_;
  SessionTableModel* model_ = nullptr;  // owned by `model_owner`
  QPointer<SessionTableView> view_;
  std::vector<TableRow> rows_;  // the rows of the last rebuild
  TableColumn sorted_by_ = COL_TIME;
  bool sorted_descending_ = true;
};

}  // namespace zek
