#pragma once

// Which data columns the session table shows, and in which order, per view. The order is
// the user's: the heading menu moves a column one place left or right, and each view keeps
// its own order in the configuration. Free of any widget so the rules are checked alone.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/events.h"
#include "collect/table_view.h"

namespace zek {

// How a column's cells sit in their cell (the window maps it onto its toolkit's alignment).
enum class ColumnAlign { left, center, right };

// What a session row's cells are made of: the listed session and the three texts the
// table's rules decide (state cell, saved path, driver label).
struct SessionCells {
  const SessionInfo& session;
  const std::string& status_cell;
  const std::string& saved_to;
  const std::string& driver_label;
};

// One data column of the session table: everything about it lives in this one row, so a
// new column is a new row here (and, with new data, a field of the record it reads).
struct ColumnSpec {
  TableColumn column;
  const char* id;       // stored in the configuration
  const char* heading;  // the header's text, also named in the heading menu
  int width;            // designed width in pixels; the table stretches from it
  ColumnAlign align;
  std::string (*value)(const SessionCells& cells);
  // The cell a row update brings, when it brings one for this column; null for a column
  // that a transfer never changes in place.
  std::optional<std::string> (*live)(const RowUpdate& update);
};

// Every data column in underlying order: session_columns()[c].column == c.
const std::array<ColumnSpec, COLUMN_COUNT>& session_columns();
const ColumnSpec& column_spec(TableColumn column);

// The heading of the tree column, which is always first and not a data column.
inline constexpr const char* TREE_COLUMN_HEADING = "Device / Session";

// Displayed data columns, left to right (the tree column is always first and not listed).
using ColumnOrder = std::vector<TableColumn>;

// "status", "time", ... "driver": the ids stored in the configuration and named in menus.
const char* column_id(TableColumn column);
std::optional<TableColumn> column_from_id(std::string_view id);

// The view's default: grouped by dash hides the driver column; the time view leads with it.
// Any view name but "by_time" is the grouped view.
ColumnOrder default_column_order(std::string_view view);
// "column_order_by_driver" / "column_order_by_time".
std::string column_order_key(std::string_view view);

// A stored list of column ids. Unknown ids and repeats are dropped; absent, empty, not a
// list, or nothing usable left gives the view's default. A column of the view's default
// that the list does not name (one added since the order was stored) joins it at its
// default place, right after the column it follows in the default order. The text "#all"
// (a displayed-columns setting that stands for every column) is the full underlying order.
ColumnOrder column_order_from_json(const nlohmann::ordered_json& stored, std::string_view view);
// The order stored under the view's key in a configuration object.
ColumnOrder column_order_for(const nlohmann::ordered_json& config, std::string_view view);
nlohmann::ordered_json column_order_to_json(const ColumnOrder& order);

// Swaps the column at displayed `position` with its neighbour in `direction` (-1 left,
// +1 right). Absent when that move is disabled: at either end, or out of range.
std::optional<ColumnOrder> move_column(const ColumnOrder& order, std::size_t position,
                                       int direction);

// The heading menu of the column at displayed `position`.
struct ColumnMenu {
  std::string left_text;  // "← Move «{id}» left"
  bool left_enabled = false;
  std::string right_text;  // "Move «{id}» right →"
  bool right_enabled = false;
  std::string reset_text;  // "Reset to default", after a separator
};
ColumnMenu column_menu(const ColumnOrder& order, std::size_t position);

inline constexpr const char* COLUMN_ORDER_RESET_LOG = "Column order reset to default.";

}  // namespace zek
