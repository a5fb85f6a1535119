/*
 * Turns a view name and the configuration's JSON into an ordered list of table columns, and back
 * again. column_order_for looks up the view's key and passes the stored value to
 * column_order_from_json, which falls back to default_column_order. For the heading menu,
 * move_column computes the changed order and column_menu asks it which moves are possible. No
 * order is kept here and no configuration is written; results are new values.
 */
#include "collect/column_order.h"

#include <algorithm>
#include <array>

namespace zek {

namespace {

// Indexed by TableColumn.
constexpr std::array<const char*, COLUMN_COUNT> kIds = {"status", "time", "track",    "size",
                                                        "laps",   "best", "saved_to", "driver"};

bool is_time_view(std::string_view view) { return view == "by_time"; }

}  // namespace

// A value outside the enum's range gives "", which matches no id, so column_order_from_json drops
// it when a list is read back.
const char* column_id(TableColumn column) {
  return column >= 0 && column < COLUMN_COUNT ? kIds[column] : "";
}

std::optional<TableColumn> column_from_id(std::string_view id) {
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    if (id == kIds[c]) return static_cast<TableColumn>(c);
  }
  return std::nullopt;
}

ColumnOrder default_column_order(std::string_view view) {
  if (is_time_view(view)) {
    return {COL_DRIVER, COL_BEST,  COL_STATUS, COL_TIME,
            COL_LAPS,   COL_TRACK, COL_SIZE,   COL_SAVED_TO};
  }
  return {COL_STATUS, COL_TIME, COL_TRACK, COL_SIZE, COL_LAPS, COL_BEST, COL_SAVED_TO};
}

std::string column_order_key(std::string_view view) {
  return is_time_view(view) ? "column_order_by_time" : "column_order_by_driver";
}

ColumnOrder column_order_from_json(const nlohmann::ordered_json& stored, std::string_view view) {
  // Must come before the array check, which turns any other string into the view's default.
  if (stored.is_string() && stored.get<std::string>() == "#all") {
    ColumnOrder all;
    for (int c = 0; c < COLUMN_COUNT; ++c) all.push_back(static_cast<TableColumn>(c));
    return all;
  }
  if (!stored.is_array()) return default_column_order(view);
  ColumnOrder order;
  for (const auto& item : stored) {
    if (!item.is_string()) continue;
    auto column = column_from_id(item.get<std::string>());
    // The first mention keeps its place: ["time", "best", "time", "x"] becomes time, best.
    if (column && std::find(order.begin(), order.end(), *column) == order.end()) {
      order.push_back(*column);
    }
  }
  return order.empty() ? default_column_order(view) : order;
}

ColumnOrder column_order_for(const nlohmann::ordered_json& config, std::string_view view) {
  // A missing key is passed on as null, which is neither text nor a list and so yields the
  // default.
  static const nlohmann::ordered_json absent;
  if (!config.is_object()) return default_column_order(view);
  auto it = config.find(column_order_key(view));
  return column_order_from_json(it == config.end() ? absent : *it, view);
}

nlohmann::ordered_json column_order_to_json(const ColumnOrder& order) {
  auto list = nlohmann::ordered_json::array();
  for (auto column : order) list.push_back(column_id(column));
  return list;
}

std::optional<ColumnOrder> move_column(const ColumnOrder& order, std::size_t position,
                                       int direction) {
  // Refuses every position of an empty order, and keeps position + 1 below from overflowing.
  if (position >= order.size() || (direction != -1 && direction != 1)) return std::nullopt;
  if (direction == -1 && position == 0) return std::nullopt;
  if (direction == 1 && position + 1 == order.size()) return std::nullopt;
  ColumnOrder moved = order;
  // With status, time, track, position 2 and direction -1, indexes 2 and 1 swap to give status,
  // track, time.
  std::swap(moved[position], moved[position + direction]);
  return moved;
}

ColumnMenu column_menu(const ColumnOrder& order, std::size_t position) {
  ColumnMenu menu;
  const std::string id = position < order.size() ? column_id(order[position]) : "";
  menu.left_text = "\u2190 Move \u00ab" + id + "\u00bb left";
  menu.right_text = "Move \u00ab" + id + "\u00bb right \u2192";
  // Trying the move itself keeps the menu in agreement with move_column; an out-of-range position
  // disables both entries.
  menu.left_enabled = move_column(order, position, -1).has_value();
  menu.right_enabled = move_column(order, position, +1).has_value();
  menu.reset_text = "Reset to default";
  return menu;
}

}  // namespace zek
