#pragma once

// The session table widget: a tree view over SessionTableModel with the table's column
// widths, the per-view column order and its heading menu, opening and revealing downloaded
// files, the menus of dash and session rows, and the scroll place kept across a rebuild.
// Everything outside the table (configuration, log, status bar, the device menu, the
// platform's shell) is reached through hooks, so the widget knows nothing of the window.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QModelIndex>
#include <QPoint>
#include <QTreeView>

#include "collect/column_order.h"

class QMenu;

namespace zek {

class SessionTableModel;

// Where the list was scrolled: the row at the top of the view (a session row by its key, or
// a dash row by its address) and the fraction of the list above the view.
struct ScrollAnchor {
  enum Kind { NONE, FILE, DEVICE };
  Kind kind = NONE;
  std::string id;
  double fraction = 0;
};

// Rows in display order: each top-level row, then its children when it is expanded.
std::vector<QModelIndex> visible_tree_rows(const QTreeView& view);
// Absent when the list was at the top.
std::optional<ScrollAnchor> capture_tree_scroll(const QTreeView& view);
// Scrolls the anchored row to the top when it is shown again, else to the saved fraction;
// absent scrolls to the top.
void restore_tree_scroll(QTreeView& view, const std::optional<ScrollAnchor>& saved);

class SessionTableView : public QTreeView {
  Q_OBJECT

 public:
  using ShellCall = std::function<bool(const std::filesystem::path&, std::string* error)>;

  struct Hooks {
    // The "Device / Session" heading was clicked.
    std::function<void()> sort_toggle;
    // A sortable column's heading was clicked (Recorded, Size, Laps, Best Lap).
    std::function<void(TableColumn column)> column_sort;
    // The user changed the column order of `view`; store it under column_order_key(view)
    // and save the configuration.
    std::function<void(const std::string& view, const ColumnOrder& order)> save_column_order;
    // A line for the window's log.
    std::function<void(const std::string& text)> log;
    // Status bar text in a palette colour.
    std::function<void(const std::string& text, const std::string& color_key)> status;
    // Secondary click on a dash row: the device menu at `global_pos`, with the session rows
    // shown under that dash.
    std::function<void(const QPoint& global_pos, const std::string& ip, const std::string& friendly,
                       std::size_t shown)>
        device_menu;
    // The dash's friendly name; the address when not set.
    std::function<std::string(const std::string& ip)> friendly_name;
    // The platform shell: show a file selected in the file manager, open a file or folder
    // with its default application, and the file manager's name.
    ShellCall reveal_path;
    ShellCall open_path;
    std::function<std::string()> file_manager_name;
  };

  static constexpr const char* NOT_READY_TEXT =
      "File is still being written \u2014 wait for \u2713 done before opening it";

  explicit SessionTableView(QWidget* parent = nullptr);
  SessionTableView(Hooks hooks, QWidget* parent = nullptr);
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

  // Takes the model (not owned); rebuilds keep the scroll place and expand the dash rows
  // marked open.
  void set_table_model(SessionTableModel* model);
  SessionTableModel* table_model() const { return model_; }

  // Marks the heading the rows are sorted by, with the direction.
  void show_sort(TableColumn column, bool descending);

  // Shows the view's columns in `order` (the stored order of `view`).
  void set_view(const std::string& view, const ColumnOrder& order);
  const std::string& view_name() const { return view_; }
  const ColumnOrder& column_order() const { return order_; }
  // The heading menu of a model column (null for the tree column or a hidden one), the
  // session menu of a row (null when it offers nothing). The caller owns the menu.
  QMenu* build_heading_menu(int model_column, QWidget* parent = nullptr);
  QMenu* build_session_menu(const QModelIndex& index, QWidget* parent = nullptr);

  static constexpr int TREE_WIDTH = 260;
  static constexpr int TREE_MIN_WIDTH = 100;
  // What the file names keep when nothing else can give way (a few letters and "…").
  static constexpr int TREE_HARD_MIN_WIDTH = 52;
  static int column_width(TableColumn column);
  static constexpr int COLUMN_MIN_WIDTH = 40;

  // The whole text of what is shown at `viewport_pos` when the cell (or a dash row's name or
  // summary) has too little room for it and ends in "…"; empty when it is shown whole.
  QString tooltip_at(const QPoint& viewport_pos) const;
  // Where a dash row's summary ("3 sessions  •  1 new  •  0.6 MB") starts: under the
  // Recorded heading when that column is shown, else after the row's name. Dash rows span
  // the table, so their summary never widens a column.
  int dash_summary_x(const QModelIndex& dash, const QRect& row_rect) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

 private:
  friend struct SessionTableViewAccess;  // tests

  // The heading menu's actions: move the displayed column at `position` one place
  // (-1 left, +1 right), or go back to the view's default; each applies and saves.
  void move_column_at(std::size_t position, int direction);
  void reset_column_order();
  // What a double-click (or Enter) on a row does.
  void on_tree_double_click(const QModelIndex& index);
  // A secondary click on a row at `global_pos`: the device menu or the session menu.
  void on_tree_right_click(const QModelIndex& index, const QPoint& global_pos);
  // Shows the file in the file manager, else its folder; opens the file with its default
  // application, else its folder, or reveals it when no application takes it.
  void reveal_in_explorer(const std::filesystem::path& path);
  void open_file_with_default_app(const std::filesystem::path& path);

  void apply_column_order();
  // Fits the shown columns to the table's width: each gets what its texts need; when the
  // table is too narrow, the columns a race engineer reads first (the file, its state, when
  // it was recorded, its laps and best lap) keep theirs and the others give way down to a
  // narrow floor (their texts end in "…"); only past that does the table scroll sideways.
  // Spare room goes to the stretching columns by their designed widths.
  void stretch_columns();
  int status_width() const;
  void span_dash_rows();
  void on_section_resized(int logical, int old_size, int new_size);
  // A heading dragged to another place: the new order is applied and saved; the tree
  // column stays first.
  void on_section_moved();
  void log(const std::string& text) const;
  std::string manager() const;
  void popup(QMenu* menu, const QPoint& global_pos);

  Hooks hooks_;
  SessionTableModel* model_ = nullptr;
  std::string view_ = "by_driver";
  ColumnOrder order_;
  std::optional<ScrollAnchor> pending_anchor_;
  bool laying_out_ = false;
  TableColumn sorted_by_ = COL_TIME;
  bool sorted_descending_ = true;
};

}  // namespace zek
