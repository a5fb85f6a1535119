#include "ui/session_table_view.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include "collect/session_model.h"
#include "collect/table_view.h"
#include "collect/window_files.h"
#include "engine/store/names.h"
#include "ui/session_table_model.h"
#include "ui/theme.h"

namespace zek {

namespace fs = std::filesystem;

namespace {

// Decides from the row's tags alone, without touching the disk; whether a saved path is set and
// still exists is checked separately.
bool is_openable(const TableRow& row) { return file_is_openable(row.tags); }

// Room a cell's text needs beyond its width: the item's margins on both sides.
constexpr int CELL_PADDING = 12;

QFont dash_font(const QModelIndex& dash, const QFont& fallback) {
  const QVariant f = dash.data(Qt::FontRole);
  return f.isValid() ? f.value<QFont>() : fallback;
}

// The status cell's ten-cell bar ("▰▰▱▱…"), drawn as small blocks: the bar glyphs are as
// wide as letters, and the column must leave room for the others on a small screen.
struct StatusParts {
  QString before, after;
  int filled = 0, cells = 0;
};
constexpr char16_t BAR_FILLED = 0x25B0, BAR_EMPTY = 0x25B1;

StatusParts split_status(const QString& text) {
  StatusParts parts;
  const auto first = text.indexOf(QChar(BAR_FILLED)) >= 0 &&
                             (text.indexOf(QChar(BAR_EMPTY)) < 0 ||
                              text.indexOf(QChar(BAR_FILLED)) < text.indexOf(QChar(BAR_EMPTY)))
                         ? text.indexOf(QChar(BAR_FILLED))
                         : text.indexOf(QChar(BAR_EMPTY));
  if (first < 0) {
    parts.before = text;
    return parts;
  }
  auto end = first;
  while (end < text.size() && (text[end] == QChar(BAR_FILLED) || text[end] == QChar(BAR_EMPTY))) {
    if (text[end] == QChar(BAR_FILLED)) ++parts.filled;
    ++parts.cells;
    ++end;
  }
  parts.before = text.left(first);
  parts.after = text.mid(end);
  return parts;
}

int bar_cell_width(const QFontMetrics& m) { return std::max(4, m.averageCharWidth() * 7 / 10); }

// The width a status text takes as the table draws it.
int status_text_width(const QFontMetrics& m, const QString& text) {
  const StatusParts parts = split_status(text);
  return m.horizontalAdvance(parts.before) + m.horizontalAdvance(parts.after) +
         parts.cells * (bar_cell_width(m) + 1);
}

// Dash rows span the table: their cells past the name stay empty (the view draws the
// summary across them), and the saved paths lose their middle rather than the file's name.
class SessionCellDelegate : public QStyledItemDelegate {
 public:
  explicit SessionCellDelegate(SessionTableView* view) : QStyledItemDelegate(view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (index.column() != SessionTableModel::model_column(COL_STATUS)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const StatusParts parts = split_status(opt.text);
    if (parts.cells == 0) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                        .adjusted(CELL_PADDING / 2 - 2, 0, -(CELL_PADDING / 2 - 2), 0);
    const QFontMetrics m(opt.font);
    const QColor ink = (opt.state & QStyle::State_Selected)
                           ? opt.palette.color(QPalette::HighlightedText)
                           : opt.palette.color(QPalette::Text);
    painter->save();
    painter->setClipRect(r);
    painter->setFont(opt.font);
    painter->setPen(ink);
    int x = r.left();
    painter->drawText(QRect(x, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      parts.before);
    x += m.horizontalAdvance(parts.before);
    const int cell = bar_cell_width(m);
    const int h = std::max(4, m.height() / 2);
    const int y = r.top() + (r.height() - h) / 2;
    for (int i = 0; i < parts.cells; ++i) {
      const QRectF block(x + i * (cell + 1) + 0.5, y + 0.5, cell - 1, h - 1);
      painter->setBrush(i < parts.filled ? QBrush(ink) : QBrush(Qt::NoBrush));
      painter->drawRect(block);
    }
    x += parts.cells * (cell + 1);
    const QString after = m.elidedText(parts.after, Qt::ElideRight, std::max(0, r.right() - x));
    painter->drawText(QRect(x, r.top(), std::max(0, r.right() - x + 1), r.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, after);
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == SessionTableModel::model_column(COL_SAVED_TO))
      option->textElideMode = Qt::ElideMiddle;
    if (!index.data(SessionTableModel::IsDeviceRole).toBool()) return;
    if (index.column() != SessionTableModel::TREE_COLUMN) {
      option->text.clear();
      return;
    }
    const QString summary =
        index.siblingAtColumn(SessionTableModel::model_column(COL_TIME)).data().toString();
    if (summary.isEmpty()) return;
    const int room = view_->dash_summary_x(index, option->rect) - option->rect.left() - CELL_PADDING;
    option->text = QFontMetrics(option->font).elidedText(option->text, Qt::ElideRight,
                                                         std::max(0, room));
  }

 private:
  SessionTableView* view_;
};

// Walks depth first, a row before its children. With two dashes of 3 and 2 sessions and only the
// first one open, the result is 5 rows: the dash, its 3 sessions, the second dash. The indexes are
// those of column 0, so they compare equal to the tree-column indexes the model hands out.
void collect_visible(const QTreeView& view, const QModelIndex& parent,
                     std::vector<QModelIndex>& out) {
  const auto* model = view.model();
  const int rows = model->rowCount(parent);
  for (int r = 0; r < rows; ++r) {
    QModelIndex index = model->index(r, 0, parent);
    out.push_back(index);
    if (view.isExpanded(index) && model->hasChildren(index)) collect_visible(view, index, out);
  }
}

// The scroll bar's share of the list above the view: 0 at the top.
double scrolled_fraction(const QTreeView& view) {
  // The range plus one page is the length of the whole list in scroll bar units. With a range of 0
  // to 300, a page of 100 and the bar at 100, the fraction is 100 / 400 = 0.25. Even at the bottom
  // it stays below 1 while the page is not zero.
  const QScrollBar* bar = view.verticalScrollBar();
  const double total = bar->maximum() - bar->minimum() + bar->pageStep();
  return total > 0 ? (bar->value() - bar->minimum()) / total : 0.0;
}

// The reverse of scrolled_fraction, against the range the bar has now: 0.25 with a range of 0 to
// 500 and a page of 100 gives 150. The scroll bar itself clamps a value past its end.
void scroll_to_fraction(QTreeView& view, double fraction) {
  QScrollBar* bar = view.verticalScrollBar();
  const double total = bar->maximum() - bar->minimum() + bar->pageStep();
  bar->setValue(bar->minimum() + static_cast<int>(std::nearbyint(fraction * total)));
}

}  // namespace

// A view without a model gives an empty list. The invalid index stands for the root, so the walk
// starts at the top-level rows.
std::vector<QModelIndex> visible_tree_rows(const QTreeView& view) {
  std::vector<QModelIndex> out;
  if (view.model()) collect_visible(view, QModelIndex(), out);
  return out;
}

std::optional<ScrollAnchor> capture_tree_scroll(const QTreeView& view) {
  const double fraction = scrolled_fraction(view);
  // No anchor at the top, so that after a rebuild the list stays at the top and shows rows that
  // were added there, rather than following the old first row down.
  if (fraction <= 0) return std::nullopt;
  ScrollAnchor anchor;
  anchor.fraction = fraction;
  const auto rows = visible_tree_rows(view);
  // With no rows the fraction alone is kept. Going on would compute size() - 1 on an empty list,
  // which wraps around.
  if (rows.empty()) return anchor;
  // Halves to even, as the rest of the table rounds.
  const auto at = static_cast<std::size_t>(std::nearbyint(fraction * rows.size()));
  // Rounding can reach one past the last row: 10 rows at 0.97 give 10, clamped to 9. At 0.25 they
  // give 2.5, rounded to 2, the third row. Turning a fraction into a row number this way relies on
  // rows of equal height.
  const QModelIndex top = rows[std::min(rows.size() - 1, at)];
  const bool device = top.data(SessionTableModel::IsDeviceRole).toBool();
  anchor.kind = device ? ScrollAnchor::DEVICE : ScrollAnchor::FILE;
  anchor.id = top.data(device ? SessionTableModel::IpRole : SessionTableModel::RowKeyRole)
                  .toString()
                  .toStdString();
  // A row without a key or address cannot be found again, so the restore goes by the fraction.
  if (anchor.id.empty()) anchor.kind = ScrollAnchor::NONE;
  return anchor;
}

void restore_tree_scroll(QTreeView& view, const std::optional<ScrollAnchor>& saved) {
  // Lay the rows out now, so the scroll bar's range fits the new rows.
  view.doItemsLayout();
  if (!saved) {
    view.scrollToTop();
    return;
  }
  // A model of another class gives null here, and the fraction decides alone.
  const auto* model = qobject_cast<const SessionTableModel*>(view.model());
  QModelIndex anchor;
  if (model && saved->kind == ScrollAnchor::FILE) anchor = model->index_of_key(saved->id);
  if (model && saved->kind == ScrollAnchor::DEVICE) anchor = model->index_of_device(saved->id);
  if (anchor.isValid()) {
    const auto rows = visible_tree_rows(view);
    // The anchored row may exist but sit under a closed dash. QTreeView::scrollTo opens the
    // parents of such a row, so it is called only for rows already on show.
    if (std::find(rows.begin(), rows.end(), anchor) != rows.end()) {
      view.scrollTo(anchor, QAbstractItemView::PositionAtTop);
      return;
    }
  }
  scroll_to_fraction(view, saved->fraction);
}

SessionTableView::SessionTableView(QWidget* parent) : SessionTableView(Hooks{}, parent) {}

SessionTableView::SessionTableView(Hooks hooks, QWidget* parent)
    : QTreeView(parent), hooks_(std::move(hooks)) {
  setAccessibleName("Sessions");
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setUniformRowHeights(true);  // every row is one line: keeps a 10,000-row rebuild cheap
  setRootIsDecorated(true);
  setAllColumnsShowFocus(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFont(F("Segoe UI", 10));
  setItemDelegate(new SessionCellDelegate(this));

  QHeaderView* head = header();
  head->setFont(F("Segoe UI Semibold", 10));
  // Columns move by dragging their heading as well as from its menu; the tree column stays.
  head->setSectionsMovable(true);
  head->setFirstSectionMovable(false);
  head->setSectionsClickable(true);
  head->setSortIndicatorShown(true);
  head->setTextElideMode(Qt::ElideRight);  // a heading given way to ends in "…"
  head->setStretchLastSection(false);
  head->setMinimumSectionSize(COLUMN_MIN_WIDTH);
  head->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(head, &QHeaderView::sectionClicked, this, [this](int logical) {
    if (logical == SessionTableModel::TREE_COLUMN) {
      if (hooks_.sort_toggle) hooks_.sort_toggle();
    } else if (logical <= COLUMN_COUNT) {
      const auto column = static_cast<TableColumn>(logical - 1);
      if (is_sortable_column(column) && hooks_.column_sort) hooks_.column_sort(column);
    }
    // The heading flips its own arrow on every click: it shows what the rows are sorted by.
    show_sort(sorted_by_, sorted_descending_);
  });
  connect(head, &QHeaderView::sectionMoved, this, [this] { on_section_moved(); });
  connect(head, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
    popup(build_heading_menu(header()->logicalIndexAt(pos), this), header()->mapToGlobal(pos));
  });
  connect(head, &QHeaderView::sectionResized, this, &SessionTableView::on_section_resized);
  connect(this, &QTreeView::doubleClicked, this, &SessionTableView::on_tree_double_click);
  order_ = default_column_order(view_);
}

int SessionTableView::column_width(TableColumn column) {
  return column >= 0 && column < COLUMN_COUNT ? column_spec(column).width : COLUMN_MIN_WIDTH;
}

void SessionTableView::set_table_model(SessionTableModel* model) {
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  setModel(model);
  if (!model) return;
  laying_out_ = true;
  header()->resizeSection(SessionTableModel::TREE_COLUMN, TREE_WIDTH);
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    header()->resizeSection(SessionTableModel::model_column(static_cast<TableColumn>(c)),
                            column_width(static_cast<TableColumn>(c)));
  }
  laying_out_ = false;
  // The view's own reset handler was connected first, so these run around it.
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
    pending_anchor_.reset();
    try {
      pending_anchor_ = capture_tree_scroll(*this);
    } catch (...) {  // a lost place is no reason to lose the rebuild
    }
  });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    const int rows = model_->rowCount();
    for (int r = 0; r < rows; ++r) {
      QModelIndex index = model_->index(r, 0);
      if (index.data(SessionTableModel::OpenRole).toBool()) setExpanded(index, true);
    }
    span_dash_rows();
    stretch_columns();  // new texts may need other widths
    try {
      restore_tree_scroll(*this, pending_anchor_);
    } catch (...) {
    }
    pending_anchor_.reset();
  });
  apply_column_order();
}

// An empty order means the view's default. Nothing is saved here: the order comes from the caller,
// and only the heading menu's actions store one.
void SessionTableView::set_view(const std::string& view, const ColumnOrder& order) {
  view_ = view;
  order_ = order.empty() ? default_column_order(view) : order;
  apply_column_order();
}

void SessionTableView::apply_column_order() {
  if (!model_) return;
  QHeaderView* head = header();
  laying_out_ = true;
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    const auto column = static_cast<TableColumn>(c);
    const bool shown = std::find(order_.begin(), order_.end(), column) != order_.end();
    head->setSectionHidden(SessionTableModel::model_column(column), !shown);
  }
  // The tree column stays first; the displayed columns follow in the chosen order.
  const int tree_at = head->visualIndex(SessionTableModel::TREE_COLUMN);
  if (tree_at != 0) head->moveSection(tree_at, 0);
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const int logical = SessionTableModel::model_column(order_[i]);
    head->moveSection(head->visualIndex(logical), static_cast<int>(i) + 1);
  }
  laying_out_ = false;
  stretch_columns();
}

void SessionTableView::show_sort(TableColumn column, bool descending) {
  sorted_by_ = column;
  sorted_descending_ = descending;
  header()->setSortIndicator(SessionTableModel::model_column(column),
                             descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void SessionTableView::on_section_moved() {
  if (laying_out_ || !model_) return;
  QHeaderView* head = header();
  if (head->logicalIndex(0) != SessionTableModel::TREE_COLUMN) {
    apply_column_order();  // nothing goes before the file names
    return;
  }
  ColumnOrder order;
  for (int visual = 1; visual < head->count(); ++visual) {
    const int logical = head->logicalIndex(visual);
    if (logical <= SessionTableModel::TREE_COLUMN || head->isSectionHidden(logical)) continue;
    order.push_back(static_cast<TableColumn>(logical - 1));
  }
  if (order == order_) return;
  order_ = std::move(order);
  stretch_columns();
  if (hooks_.save_column_order) hooks_.save_column_order(view_, order_);
}

void SessionTableView::move_column_at(std::size_t position, int direction) {
  auto moved = move_column(order_, position, direction);
  if (!moved) return;
  order_ = std::move(*moved);
  apply_column_order();
  if (hooks_.save_column_order) hooks_.save_column_order(view_, order_);
}

void SessionTableView::reset_column_order() {
  order_ = default_column_order(view_);
  apply_column_order();
  if (hooks_.save_column_order) hooks_.save_column_order(view_, order_);
  log(COLUMN_ORDER_RESET_LOG);
}

QMenu* SessionTableView::build_heading_menu(int model_column, QWidget* parent) {
  if (model_column <= SessionTableModel::TREE_COLUMN || model_column > COLUMN_COUNT) {
    return nullptr;
  }
  auto column = static_cast<TableColumn>(model_column - 1);
  auto it = std::find(order_.begin(), order_.end(), column);
  if (it == order_.end()) return nullptr;
  const auto position = static_cast<std::size_t>(it - order_.begin());
  const ColumnMenu entries = column_menu(order_, position);
  auto* menu = new QMenu(parent);
  QAction* left = menu->addAction(QString::fromStdString(entries.left_text));
  left->setEnabled(entries.left_enabled);
  connect(left, &QAction::triggered, this, [this, position] { move_column_at(position, -1); });
  QAction* right = menu->addAction(QString::fromStdString(entries.right_text));
  right->setEnabled(entries.right_enabled);
  connect(right, &QAction::triggered, this, [this, position] { move_column_at(position, +1); });
  menu->addSeparator();
  connect(menu->addAction(QString::fromStdString(entries.reset_text)), &QAction::triggered, this,
          [this] { reset_column_order(); });
  return menu;
}

QMenu* SessionTableView::build_session_menu(const QModelIndex& index, QWidget* parent) {
  const TableRow* row = model_ ? model_->row_at(index) : nullptr;
  if (!row || row->is_device || !is_openable(*row) || row->values[COL_SAVED_TO].empty()) {
    return nullptr;
  }
  const fs::path path = path_from_utf8(row->values[COL_SAVED_TO]);
  auto* menu = new QMenu(parent);
  connect(menu->addAction("Open file"), &QAction::triggered, this,
          [this, path] { open_file_with_default_app(path); });
  connect(menu->addAction(QString::fromStdString("Reveal in " + manager())), &QAction::triggered,
          this, [this, path] { reveal_in_explorer(path); });
  return menu;
}

void SessionTableView::on_tree_double_click(const QModelIndex& index) {
  const TableRow* row = model_ ? model_->row_at(index) : nullptr;
  if (!row || row->is_device) return;
  if (!is_openable(*row)) {
    if (hooks_.status) hooks_.status(NOT_READY_TEXT, "warning");
    log(NOT_READY_TEXT);
    return;
  }
  if (row->values[COL_SAVED_TO].empty()) {
    log("File not downloaded yet \u2014 nothing to open.");
    return;
  }
  reveal_in_explorer(path_from_utf8(row->values[COL_SAVED_TO]));
}

void SessionTableView::on_tree_right_click(const QModelIndex& index, const QPoint& global_pos) {
  const TableRow* row = model_ ? model_->row_at(index) : nullptr;
  if (!row) return;
  if (row->is_device) {
    if (!hooks_.device_menu) return;
    const std::string friendly = hooks_.friendly_name ? hooks_.friendly_name(row->ip) : row->ip;
    hooks_.device_menu(global_pos, row->ip, friendly, model_->shown_sessions_under(row->ip));
    return;
  }
  if (!is_openable(*row)) {
    // Shown, not logged: a right-click is a question, not an attempt.
    if (hooks_.status) hooks_.status(NOT_READY_TEXT, "warning");
    return;
  }
  popup(build_session_menu(index, this), global_pos);
}

void SessionTableView::reveal_in_explorer(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    if (hooks_.reveal_path) hooks_.reveal_path(path, nullptr);
    log("Opened in " + manager() + ": " + path_to_utf8(path.filename()));
    return;
  }
  const fs::path folder = path.parent_path();
  if (!folder.empty() && fs::is_directory(folder, ec)) {
    if (hooks_.open_path) hooks_.open_path(folder, nullptr);
    log("File not found, opened folder: " + path_to_utf8(folder));
    return;
  }
  log("Path not found: " + path_to_utf8(path));
}

void SessionTableView::open_file_with_default_app(const fs::path& path) {
  // The default application of anything else may be the shell itself (a ".bat", a
  // ".command"): only a session file is handed over, whatever the row says.
  if (!is_session_file(path)) {
    log("Not a session file, not opened: " + path_to_utf8(path.filename()));
    reveal_in_explorer(path);
    return;
  }
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    log("File not found at " + path_to_utf8(path) + " \u2014 opening folder instead.");
    const fs::path folder = path.parent_path();
    if (!folder.empty() && fs::is_directory(folder, ec) && hooks_.open_path) {
      hooks_.open_path(folder, nullptr);
    }
    return;
  }
  std::string error;
  if (hooks_.open_path && hooks_.open_path(path, &error)) {
    log("Opening " + path_to_utf8(path.filename()) + " with default app\u2026");
    return;
  }
  log("No app associated with " + path_to_utf8(path.extension()) + " \u2014 falling back to " +
      manager() + ". (" + error + ")");
  reveal_in_explorer(path);
}

void SessionTableView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const TableRow* row = model_ ? model_->row_at(current) : nullptr;
  if (enter && row && !row->is_device) {
    on_tree_double_click(current.siblingAtColumn(SessionTableModel::TREE_COLUMN));
    event->accept();
    return;
  }
  // Space picks the current row for Download Selected and a second Space puts it back,
  // keeping the other picked rows: with Ctrl+arrows moving without picking, a set of rows is
  // chosen from the keyboard. (The item view's own Space only adds, and its type-ahead search
  // on " " can move the current row.)
  if (event->key() == Qt::Key_Space &&
      (event->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
    if (current.isValid() && selectionModel())
      selectionModel()->select(current, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
    QContextMenuEvent menu_event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
    contextMenuEvent(&menu_event);
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void SessionTableView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex index;
  QPoint global;
  if (event->reason() == QContextMenuEvent::Keyboard) {
    index = currentIndex();
    if (!index.isValid()) return;
    global = viewport()->mapToGlobal(visualRect(index).center());
  } else {
    // Only data cells answer; the tree column and empty space do not.
    index = indexAt(event->pos());
    // A dash row spans the table: its "cells" are what stands right of the tree column.
    const bool in_tree = index.column() == SessionTableModel::TREE_COLUMN &&
                         header()->logicalIndexAt(event->pos().x()) ==
                             SessionTableModel::TREE_COLUMN;
    if (!index.isValid() || in_tree) return;
    global = event->globalPos();
  }
  event->accept();
  on_tree_right_click(index.siblingAtColumn(SessionTableModel::TREE_COLUMN), global);
}

void SessionTableView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  stretch_columns();
}

int SessionTableView::status_width() const {
  // The widest of the cells a row goes through during a run, so the column does not jump
  // while a transfer ticks; a failure's reason ends in "…" (its tooltip has it whole).
  const QFont bold = F("Segoe UI Semibold", 10);
  int widest = 0;
  for (const QFont& f : {font(), bold}) {
    const QFontMetrics m(f);
    for (const char* word :
         {"found", "pending", "converting", "downloaded", "new", "waiting", "failed"})
      widest = std::max(widest,
                        status_text_width(m, QString::fromStdString(format_status_cell(word))));
    widest = std::max(widest, status_text_width(m, QString::fromStdString(format_status_cell(
                                                       "downloading", 100.0))));
  }
  return widest + CELL_PADDING;
}

void SessionTableView::span_dash_rows() {
  if (!model_) return;
  const int rows = model_->rowCount();
  for (int r = 0; r < rows; ++r) {
    const bool dash = model_->index(r, 0).data(SessionTableModel::IsDeviceRole).toBool();
    if (isFirstColumnSpanned(r, QModelIndex()) != dash) setFirstColumnSpanned(r, QModelIndex(), dash);
  }
}

void SessionTableView::stretch_columns() {
  if (!model_) return;
  QHeaderView* head = header();
  const QFontMetrics heading_metrics(head->font());
  const QFontMetrics cell_metrics(font());
  auto heading_width = [&](int logical) {
    return heading_metrics.horizontalAdvance(SessionTableModel::heading(logical)) + CELL_PADDING + 6;
  };
  struct Fit {
    int logical;
    int need;     // what its texts take
    int floor;    // the least it is given
    int weight;   // its share of spare room (0: keeps its width)
    int phase;    // when it gives way: 0 first, 1 next, 2 last, 3 never
  };
  std::vector<Fit> fits;
  int tree_at = -1;
  int tree_soft = TREE_MIN_WIDTH;
  for (int visual = 0; visual < head->count(); ++visual) {
    const int logical = head->logicalIndex(visual);
    if (logical < 0 || head->isSectionHidden(logical)) continue;
    if (logical == SessionTableModel::TREE_COLUMN) {
      // File names sit one indentation in under their dash row. A long name gives way
      // first, down to what a dash's own names ("a_0001.xrz") need.
      const int indent = rootIsDecorated() ? indentation() : 0;
      const int names = std::min(sizeHintForColumn(logical), TREE_WIDTH) + indent + indentation();
      tree_soft = std::max(TREE_MIN_WIDTH, cell_metrics.horizontalAdvance("  a_0000.xrz") +
                                               indent + indentation() + CELL_PADDING);
      tree_at = static_cast<int>(fits.size());
      fits.push_back({logical, std::max({names, heading_width(logical), tree_soft}), tree_soft,
                      TREE_WIDTH, 0});
      continue;
    }
    const auto column = static_cast<TableColumn>(logical - 1);
    const int designed = column_width(column);
    if (column == COL_STATUS) {
      const int need = std::max(status_width(), heading_width(logical));
      fits.push_back({logical, need, need, 0, 3});
      continue;
    }
    int contents = sizeHintForColumn(logical);
    if (column == COL_TIME) {
      contents = std::max(contents, cell_metrics.horizontalAdvance("00/00/0000  00:00:00") +
                                        CELL_PADDING);
    }
    const bool key = column == COL_TIME || column == COL_LAPS || column == COL_BEST;
    // Paths and names may be long: they ask no more than their designed width, and get more
    // only from spare room.
    if (column == COL_SAVED_TO || column == COL_DRIVER || column == COL_TRACK)
      contents = std::min(contents, designed);
    const int need = std::max(contents, heading_width(logical));
    // A size ("977 KB") is short and means nothing cut: it keeps its width.
    // The others keep at least their heading (a style-sheet heading is cut, not ended in
    // "…"); past the columns read first they may sit behind the sideways scroll.
    const int floor = key || column == COL_SIZE
                          ? need
                          : std::min(need, std::max(COLUMN_MIN_WIDTH, heading_width(logical)));
    fits.push_back({logical, need, floor, designed, key ? 3 : 1});
  }
  // A column standing before one read first gives way to the narrow floor all the same
  // (the time view's driver): the columns read first come before its heading.
  std::size_t last_key = 0;
  for (std::size_t i = 0; i < fits.size(); ++i)
    if (fits[i].phase == 3) last_key = i;
  for (std::size_t i = 0; i < last_key; ++i)
    if (fits[i].phase == 1) fits[i].floor = std::min(fits[i].need, COLUMN_MIN_WIDTH);
  const int available = viewport()->width();
  int total = 0;
  for (const auto& f : fits) total += f.need;
  std::vector<int> sizes;
  for (const auto& f : fits) sizes.push_back(f.need);
  if (total > available) {
    // A long file name gives way first, then the other columns, each in proportion to what
    // it has above its floor, then the file names themselves (they end in "…").
    for (int phase = 0; phase < 3; ++phase) {
      if (phase == 2 && tree_at >= 0) fits[static_cast<std::size_t>(tree_at)].floor = TREE_MIN_WIDTH;
      int deficit = total - available;
      if (phase == 2) {
        // The file names give way only for the columns read first: the others past them may
        // sit behind the sideways scroll.
        int through_last_key = 0, upto = 0;
        for (std::size_t i = 0; i < fits.size(); ++i) {
          upto += sizes[i];
          if (fits[i].phase == 3) through_last_key = upto;
        }
        deficit = through_last_key - available;
      }
      int room = 0;
      auto gives = [&](const Fit& f) { return f.phase == phase || (phase == 2 && f.phase == 0); };
      for (std::size_t i = 0; i < fits.size(); ++i)
        if (gives(fits[i])) room += sizes[i] - fits[i].floor;
      if (deficit <= 0 || room <= 0) continue;
      const int take_all = std::min(deficit, room);
      int taken = 0;
      for (std::size_t i = 0; i < fits.size(); ++i) {
        if (!gives(fits[i])) continue;
        const int spare_here = sizes[i] - fits[i].floor;
        const int take = static_cast<int>(static_cast<long long>(take_all) * spare_here / room);
        sizes[i] -= take;
        taken += take;
      }
      // What the rounding left goes from the first that can still give.
      for (std::size_t i = 0; i < fits.size() && taken < take_all; ++i) {
        if (!gives(fits[i])) continue;
        const int give = std::min(take_all - taken, sizes[i] - fits[i].floor);
        sizes[i] -= give;
        taken += give;
      }
      total -= taken;
    }
    // Last resort (a wide system font at the Large size): the columns read first still end
    // a little past the edge, so the file names give way further, down to a few letters and
    // "…" (whole on hover) when that brings them in; a table too narrow for them even then
    // keeps its names and scrolls.
    if (tree_at >= 0) {
      int through_last_key = 0, upto = 0;
      for (std::size_t i = 0; i < fits.size(); ++i) {
        upto += sizes[i];
        if (fits[i].phase == 3) through_last_key = upto;
      }
      auto& tree = sizes[static_cast<std::size_t>(tree_at)];
      const int hard_floor = TREE_HARD_MIN_WIDTH + (rootIsDecorated() ? indentation() : 0);
      const int over = through_last_key - available;
      if (over > 0 && over <= tree - hard_floor) tree -= over;
    }
  } else if (total < available) {
    int spare = available - total;
    int weights = 0;
    for (const auto& f : fits) weights += f.weight;
    int given = 0;
    for (std::size_t i = 0; i < fits.size() && weights > 0; ++i) {
      const int share = static_cast<int>(static_cast<long long>(spare) * fits[i].weight / weights);
      sizes[i] += share;
      given += share;
    }
    // The last stretching column takes what the rounding left, so the row ends at the edge.
    for (std::size_t i = fits.size(); i-- > 0 && weights > 0;) {
      if (fits[i].weight == 0) continue;
      sizes[i] += spare - given;
      break;
    }
  }
  laying_out_ = true;
  for (std::size_t i = 0; i < fits.size(); ++i) head->resizeSection(fits[i].logical, sizes[i]);
  laying_out_ = false;
}

int SessionTableView::dash_summary_x(const QModelIndex& dash, const QRect& row_rect) const {
  const int time = SessionTableModel::model_column(COL_TIME);
  const int name_end = row_rect.left() + indentation() +
                       QFontMetrics(dash_font(dash, font())).horizontalAdvance(dash.data().toString()) +
                       CELL_PADDING;
  if (!header()->isSectionHidden(time)) {
    const int x = header()->sectionViewportPosition(time) + CELL_PADDING / 2;
    // The name keeps a readable start even when Recorded stands far left.
    if (x >= row_rect.left() + indentation() + 120 || x >= name_end) return x;
  }
  return name_end + 12;
}

void SessionTableView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QTreeView::drawRow(painter, option, index);
  if (!index.data(SessionTableModel::IsDeviceRole).toBool()) return;
  const QString summary =
      index.siblingAtColumn(SessionTableModel::model_column(COL_TIME)).data().toString();
  if (summary.isEmpty()) return;
  const int x = dash_summary_x(index, option.rect);
  const QRect room(x, option.rect.top(), option.rect.right() - x - CELL_PADDING / 2,
                   option.rect.height());
  if (room.width() <= 0) return;
  const QFont f = dash_font(index, font());
  painter->save();
  painter->setFont(f);
  const QVariant fg = index.data(Qt::ForegroundRole);
  painter->setPen(fg.isValid() ? fg.value<QColor>() : palette().color(QPalette::Text));
  painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(summary, Qt::ElideRight, room.width()));
  painter->restore();
}

QString SessionTableView::tooltip_at(const QPoint& viewport_pos) const {
  const QModelIndex index = indexAt(viewport_pos);
  if (!index.isValid()) return {};
  const QModelIndex first = index.siblingAtColumn(SessionTableModel::TREE_COLUMN);
  if (first.data(SessionTableModel::IsDeviceRole).toBool()) {
    QRect row = visualRect(first);
    row.setLeft(0);
    row.setRight(viewport()->width() - 1);
    const QString name = first.data().toString();
    const QString summary =
        first.siblingAtColumn(SessionTableModel::model_column(COL_TIME)).data().toString();
    const QFontMetrics m(dash_font(first, font()));
    const int x = dash_summary_x(first, row);
    const bool name_cut = !summary.isEmpty() && m.horizontalAdvance(name) >
                                                    x - (visualRect(first).left()) - CELL_PADDING;
    const bool summary_cut =
        !summary.isEmpty() && m.horizontalAdvance(summary) > row.right() - x - CELL_PADDING / 2;
    if (!name_cut && !summary_cut) return {};
    return summary.isEmpty() ? name : name + "\n" + summary;
  }
  const QString text = index.data().toString();
  if (text.isEmpty()) return {};
  const QVariant f = index.data(Qt::FontRole);
  const QFontMetrics m(f.isValid() ? f.value<QFont>() : font());
  const int room = visualRect(index).width() - CELL_PADDING;
  const int width = index.column() == SessionTableModel::model_column(COL_STATUS)
                        ? status_text_width(m, text)
                        : m.horizontalAdvance(text);
  return width > room ? text : QString();
}

bool SessionTableView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = tooltip_at(help->pos());
    if (tip.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip), viewport());
    return true;
  }
  return QTreeView::viewportEvent(event);
}

void SessionTableView::on_section_resized(int logical, int, int new_size) {
  if (laying_out_) return;
  // Stops a drag at the tree column's own minimum, above the header's general one. The resize
  // calls this method again with exactly that minimum, and it ends there.
  if (logical == SessionTableModel::TREE_COLUMN && new_size < TREE_MIN_WIDTH) {
    header()->resizeSection(logical, TREE_MIN_WIDTH);
  }
}

void SessionTableView::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

std::string SessionTableView::manager() const {
  return hooks_.file_manager_name ? hooks_.file_manager_name() : "Explorer";
}

// Takes over the menu, which deletes itself on closing. popup returns at once, so the actions run
// after the calling handler is done.
void SessionTableView::popup(QMenu* menu, const QPoint& global_pos) {
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(global_pos);
}

}  // namespace zek
