#include "ui/session_table_view.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

#include "collect/session_model.h"
#include "collect/window_files.h"
#include "engine/store/names.h"
#include "ui/session_table_model.h"
#include "ui/theme.h"

namespace zek {

namespace fs = std::filesystem;

namespace {

bool is_openable(const TableRow& row) { return file_is_openable(row.tags); }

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
  const QScrollBar* bar = view.verticalScrollBar();
  const double total = bar->maximum() - bar->minimum() + bar->pageStep();
  return total > 0 ? (bar->value() - bar->minimum()) / total : 0.0;
}

void scroll_to_fraction(QTreeView& view, double fraction) {
  QScrollBar* bar = view.verticalScrollBar();
  const double total = bar->maximum() - bar->minimum() + bar->pageStep();
  bar->setValue(bar->minimum() + static_cast<int>(std::nearbyint(fraction * total)));
}

}  // namespace

std::vector<QModelIndex> visible_tree_rows(const QTreeView& view) {
  std::vector<QModelIndex> out;
  if (view.model()) collect_visible(view, QModelIndex(), out);
  return out;
}

std::optional<ScrollAnchor> capture_tree_scroll(const QTreeView& view) {
  const double fraction = scrolled_fraction(view);
  if (fraction <= 0) return std::nullopt;
  ScrollAnchor anchor;
  anchor.fraction = fraction;
  const auto rows = visible_tree_rows(view);
  if (rows.empty()) return anchor;
  // Halves to even, as the rest of the table rounds.
  const auto at = static_cast<std::size_t>(std::nearbyint(fraction * rows.size()));
  const QModelIndex top = rows[std::min(rows.size() - 1, at)];
  const bool device = top.data(SessionTableModel::IsDeviceRole).toBool();
  anchor.kind = device ? ScrollAnchor::DEVICE : ScrollAnchor::FILE;
  anchor.id = top.data(device ? SessionTableModel::IpRole : SessionTableModel::RowKeyRole)
                  .toString()
                  .toStdString();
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
  const auto* model = qobject_cast<const SessionTableModel*>(view.model());
  QModelIndex anchor;
  if (model && saved->kind == ScrollAnchor::FILE) anchor = model->index_of_key(saved->id);
  if (model && saved->kind == ScrollAnchor::DEVICE) anchor = model->index_of_device(saved->id);
  if (anchor.isValid()) {
    const auto rows = visible_tree_rows(view);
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

  QHeaderView* head = header();
  head->setFont(F("Segoe UI Semibold", 10));
  head->setSectionsMovable(false);  // the heading menu moves columns, not dragging
  head->setSectionsClickable(true);
  head->setStretchLastSection(false);
  head->setMinimumSectionSize(COLUMN_MIN_WIDTH);
  head->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(head, &QHeaderView::sectionClicked, this, [this](int logical) {
    if (logical == SessionTableModel::TREE_COLUMN && hooks_.sort_toggle) hooks_.sort_toggle();
  });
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
    stretch_columns();  // the dash rows' summaries may need a wider column now
    try {
      restore_tree_scroll(*this, pending_anchor_);
    } catch (...) {
    }
    pending_anchor_.reset();
  });
  apply_column_order();
}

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
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const int logical = SessionTableModel::model_column(order_[i]);
    head->moveSection(head->visualIndex(logical), static_cast<int>(i) + 1);
  }
  laying_out_ = false;
  stretch_columns();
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
    if (!index.isValid() || index.column() == SessionTableModel::TREE_COLUMN) return;
    global = event->globalPos();
  }
  event->accept();
  on_tree_right_click(index.siblingAtColumn(SessionTableModel::TREE_COLUMN), global);
}

void SessionTableView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  stretch_columns();
}

void SessionTableView::stretch_columns() {
  if (!model_) return;
  // Space the shown columns leave free (or lack) goes to the stretching ones, shared by
  // their design widths; the status column keeps its width.
  QHeaderView* head = header();
  struct Share {
    int logical, weight, minimum;
  };
  std::vector<Share> stretching;
  int used = 0;
  // A column is never squeezed below its heading or its designed width: a table too narrow
  // for every column scrolls sideways instead of cutting texts short.
  const QFontMetrics metrics(head->font());
  auto readable = [&](int logical, int floor) {
    return std::max(floor, metrics.horizontalAdvance(SessionTableModel::heading(logical)) + 18);
  };
  for (int logical = 0; logical <= COLUMN_COUNT; ++logical) {
    if (head->isSectionHidden(logical)) continue;
    used += head->sectionSize(logical);
    if (logical == SessionTableModel::model_column(COL_STATUS)) continue;
    if (logical == SessionTableModel::TREE_COLUMN) {
      stretching.push_back({logical, TREE_WIDTH, readable(logical, TREE_WIDTH)});
    } else {
      // The designed widths are what dates, sizes and summaries need; below them cells
      // would be cut short, so the table scrolls instead.
      const int designed = column_width(static_cast<TableColumn>(logical - 1));
      int floor = designed;
      // The dash rows' summary ("3 sessions  •  1 new  •  0.6 MB") lives in this column.
      if (logical == SessionTableModel::model_column(COL_TIME))
        floor = std::max(floor, sizeHintForColumn(logical));
      stretching.push_back({logical, designed, readable(logical, floor)});
    }
  }
  int spare = viewport()->width() - used;
  int weights = 0;
  for (const auto& s : stretching) weights += s.weight;
  if (spare == 0 || weights == 0) return;
  laying_out_ = true;
  const int total = spare;
  for (std::size_t i = 0; i < stretching.size(); ++i) {
    const auto& s = stretching[i];
    int share = i + 1 == stretching.size() ? spare : total * s.weight / weights;
    const int size = std::max(s.minimum, head->sectionSize(s.logical) + share);
    spare -= size - head->sectionSize(s.logical);
    head->resizeSection(s.logical, size);
  }
  laying_out_ = false;
}

void SessionTableView::on_section_resized(int logical, int, int new_size) {
  if (laying_out_) return;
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

void SessionTableView::popup(QMenu* menu, const QPoint& global_pos) {
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(global_pos);
}

}  // namespace zek
