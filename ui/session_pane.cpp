/*
 * Joins one lasting item model to a table view that is made again with each frame. Full rebuilds
 * go to both rows_ and the model, while single-row updates go to the model alone. The sort mark is
 * stored even without a view and applied again by build, so it can be set at any time; a column
 * view chosen before the first build is not kept, and build takes it as an argument.
 */
#include "ui/session_pane.h"

#include <QItemSelectionModel>
#include <QVBoxLayout>

#include "ui/rules/fonts.h"
#include "ui/session_table_model.h"
#include "ui/theme.h"

namespace zek {

// The model exists from the start, so rows can be filled in and updated before there is a view to
// show them.
SessionPane::SessionPane(QObject* model_owner, SessionTableView::Hooks hooks)
    : hooks_(std::move(hooks)), model_(new SessionTableModel(model_owner)) {}

QString SessionPane::style_sheet() {
  // The first arg() call fills %1 to %7 in one pass and leaves %8, which the second call replaces
  // with the row height in pixels.
  return QString(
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
      .arg(table_row_height());
}

void SessionPane::build(QWidget* slot, const std::string& view, const ColumnOrder& order) {
  if (!slot) return;
  // The slot must not have a layout yet, as Qt refuses to install a second one.
  auto* layout = new QVBoxLayout(slot);
  layout->setContentsMargins(15, 4, 15, 0);
  layout->setSpacing(0);
  view_ = new SessionTableView(hooks_, slot);
  view_->setObjectName("session_table_view");
  view_->setStyleSheet(style_sheet());
  view_->set_table_model(model_);
  show_view(view, order);
  // A new view knows nothing of earlier headings, so the remembered mark is handed over here.
  view_->show_sort(sorted_by_, sorted_descending_);
  layout->addWidget(view_);
}

void SessionPane::show_sort(TableColumn column, bool descending) {
  sorted_by_ = column;
  sorted_descending_ = descending;
  if (view_) view_->show_sort(column, descending);
}

void SessionPane::show_view(const std::string& view, const ColumnOrder& order) {
  if (view_) view_->set_view(view, order);
}

void SessionPane::show_rows(std::vector<TableRow> rows) {
  // Kept here first and then copied into the model's nodes, so later cell changes in the model do
  // not reach this list.
  rows_ = std::move(rows);
  model_->set_rows(rows_);
}

void SessionPane::update_row(const RowUpdate& update) { model_->apply_update(update); }

void SessionPane::clear() {
  rows_.clear();
  model_->set_rows({});
}

std::vector<std::string> SessionPane::selected_ids() const {
  std::vector<std::string> ids;
  // Before the first build, or once the view has gone with its frame, nothing counts as selected.
  if (!view_ || !view_->selectionModel()) return ids;
  // Selection order, as the user picked them; one id per row.
  for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
    // The key role returns the row's id for dash rows too, so a selected dash is in the result.
    ids.push_back(index.data(SessionTableModel::RowKeyRole).toString().toStdString());
  }
  return ids;
}

std::size_t SessionPane::shown_sessions_of(const std::string& ip) const {
  return model_->shown_sessions_under(ip);
}

}  // namespace zek
