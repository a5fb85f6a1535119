/*
 * Holds the session table's columns and the rules for their order. One constant table gives each
 * column its id, heading, width and cell functions, and lookups index it by the column's enum
 * value. A stored order goes from JSON through id lookup and duplicate removal, then gains the
 * view's missing default columns; the heading menu asks the same move rule that performs a move.
 * Apart from that constant table and one null JSON value there is no shared state, so the
 * functions can be called in any order.
 */
#include "collect/column_order.h"

#include <algorithm>
#include <array>
#include <utility>

#include "collect/session_model.h"

namespace zek {

namespace {

std::string status_value(const SessionCells& c) { return c.status_cell; }
// The dashes write "03/03/2025", the lap timer "2025-03-03": the table writes every date
// the dashes' way, so one column reads one way. Anything else is shown as listed.
std::string table_date(const std::string& date) {
  // Does no bounds check of its own, so the length test below has to come before the first call.
  auto digits = [&](std::size_t from, std::size_t n) {
    return std::all_of(date.begin() + static_cast<std::ptrdiff_t>(from),
                       date.begin() + static_cast<std::ptrdiff_t>(from + n),
                       [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  // The length is tested first because the index and digit tests read fixed positions up to 9. The
  // digits are checked for form, not range, so "2025-99-99" is rearranged too.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !digits(0, 4) || !digits(5, 2) ||
      !digits(8, 2))
    return date;
  // "2025-11-04" gives "04" + "/" + "11" + "/" + "2025", that is "04/11/2025".
  return date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
}
std::string time_value(const SessionCells& c) {
  return table_date(c.session.date) + "  " + c.session.hour;
}
std::string track_value(const SessionCells& c) {
  return c.session.track.empty() ? "\u2014" : c.session.track;
}
std::string size_value(const SessionCells& c) { return size_text(c.session.size); }
std::string laps_value(const SessionCells& c) { return std::to_string(c.session.num_laps); }
std::string best_value(const SessionCells& c) { return c.session.best_time_str(); }
std::string saved_to_value(const SessionCells& c) { return c.saved_to; }
std::string driver_value(const SessionCells& c) { return c.driver_label; }

// A progress tick shows the percentage; a new state is written by the table model, which
// also retags the row.
std::optional<std::string> status_live(const RowUpdate& u) {
  // No percentage means no new text for this cell, which differs from an empty text that would
  // blank it.
  if (!u.percent) return std::nullopt;
  return format_status_cell("downloading", u.percent);
}
std::optional<std::string> saved_to_live(const RowUpdate& u) { return u.saved_to; }
std::optional<std::string> laps_live(const RowUpdate& u) {
  if (!u.laps) return std::nullopt;
  return std::to_string(*u.laps);
}
std::optional<std::string> best_live(const RowUpdate& u) { return u.best; }

constexpr auto L = ColumnAlign::left;
constexpr auto C = ColumnAlign::center;
constexpr auto R = ColumnAlign::right;

// Rows must follow the enum order, since lookups cast a column straight to an index. A null last
// entry marks a column without live updates, so test that pointer before calling it.
constexpr std::array<ColumnSpec, COLUMN_COUNT> kColumns = {{
    {COL_STATUS, "status", "Status", 200, L, status_value, status_live},
    {COL_TIME, "time", "Recorded", 130, C, time_value, nullptr},
    {COL_TRACK, "track", "Track", 140, L, track_value, nullptr},
    {COL_SIZE, "size", "Size", 70, R, size_value, nullptr},
    {COL_LAPS, "laps", "Laps", 50, C, laps_value, laps_live},
    {COL_BEST, "best", "Best Lap", 85, C, best_value, best_live},
    {COL_SAVED_TO, "saved_to", "Saved To", 200, L, saved_to_value, saved_to_live},
    {COL_DRIVER, "driver", "Driver / Device", 140, L, driver_value, nullptr},
}};

// Run at compile time by the assertion below. A swapped row fails, and so does a forgotten last
// one: the array fills the gap with zeros, and column 0 does not match that index.
constexpr bool columns_in_underlying_order() {
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    if (kColumns[static_cast<std::size_t>(c)].column != c) return false;
  }
  return true;
}
static_assert(columns_in_underlying_order(), "one row per TableColumn, in its order");

bool is_time_view(std::string_view view) { return view == "by_time"; }

// Columns of the view's default that `order` lacks join it after the column they follow
// in the default (at the front when they lead it).
ColumnOrder with_default_columns(ColumnOrder order, std::string_view view) {
  // Adds columns but removes none, so a stored column outside the default, such as the driver
  // column in the grouped view, stays where the user put it.
  const ColumnOrder defaults = default_column_order(view);
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    if (std::find(order.begin(), order.end(), defaults[i]) != order.end()) continue;
    auto at = order.begin();
    // The previous default column is always found, because earlier passes either saw it in the
    // order or inserted it; that makes the + 1 valid. In the grouped view a stored best, time
    // becomes status, best, track, size, saved_to, time, laps: status leads, track follows best,
    // and laps follows time.
    if (i > 0) at = std::find(order.begin(), order.end(), defaults[i - 1]) + 1;
    order.insert(at, defaults[i]);
  }
  return order;
}

}  // namespace

const std::array<ColumnSpec, COLUMN_COUNT>& session_columns() { return kColumns; }

// Unlike column_id, this does no range check: the column must be one of the table's rows.
const ColumnSpec& column_spec(TableColumn column) {
  return kColumns[static_cast<std::size_t>(column)];
}

const char* column_id(TableColumn column) {
  return column >= 0 && column < COLUMN_COUNT ? kColumns[static_cast<std::size_t>(column)].id : "";
}

// Compares ids exactly, including case. An unknown id yields no value, which lets the JSON reader
// skip it without dropping the rest of the list.
std::optional<TableColumn> column_from_id(std::string_view id) {
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    if (id == kColumns[static_cast<std::size_t>(c)].id) return static_cast<TableColumn>(c);
  }
  return std::nullopt;
}

ColumnOrder default_column_order(std::string_view view) {
  if (is_time_view(view)) {
    // This view names all eight columns, while the grouped one below leaves out the driver column.
    return {COL_DRIVER, COL_BEST,  COL_STATUS, COL_TIME,
            COL_LAPS,   COL_TRACK, COL_SIZE,   COL_SAVED_TO};
  }
  // What a race engineer reads first leads, so a laptop's narrow table shows it whole.
  return {COL_STATUS, COL_TIME, COL_LAPS, COL_BEST, COL_TRACK, COL_SIZE, COL_SAVED_TO};
}

std::string column_order_key(std::string_view view) {
  return is_time_view(view) ? "column_order_by_time" : "column_order_by_driver";
}

ColumnOrder column_order_from_json(const nlohmann::ordered_json& stored, std::string_view view) {
  // The type is tested before get, which throws when the JSON value is not a string.
  if (stored.is_string() && stored.get<std::string>() == "#all") {
    ColumnOrder all;
    for (int c = 0; c < COLUMN_COUNT; ++c) all.push_back(static_cast<TableColumn>(c));
    return all;
  }
  // A null lands here too, which is how column_order_for asks for the default when the key is
  // absent.
  if (!stored.is_array()) return default_column_order(view);
  ColumnOrder order;
  for (const auto& item : stored) {
    if (!item.is_string()) continue;
    auto column = column_from_id(item.get<std::string>());
    // The first mention of a column fixes its place: time, best, time is read as time, best.
    if (column && std::find(order.begin(), order.end(), *column) == order.end()) {
      order.push_back(*column);
    }
  }
  // An empty list takes the default directly; otherwise the list is moved into the merge, so it
  // must not be used afterwards.
  return order.empty() ? default_column_order(view) : with_default_columns(std::move(order), view);
}

ColumnOrder column_order_for(const nlohmann::ordered_json& config, std::string_view view) {
  // A named null value lets the conditional below yield a reference on both branches, so the
  // stored JSON is not copied. Being constant, it can be shared between calls.
  static const nlohmann::ordered_json absent;
  if (!config.is_object()) return default_column_order(view);
  auto it = config.find(column_order_key(view));
  return column_order_from_json(it == config.end() ? absent : *it, view);
}

nlohmann::ordered_json column_order_to_json(const ColumnOrder& order) {
  auto list = nlohmann::ordered_json::array();
  // Writes ids rather than enum numbers, so stored orders keep their meaning if the enum is
  // renumbered.
  for (auto column : order) list.push_back(column_id(column));
  return list;
}

std::optional<ColumnOrder> move_column(const ColumnOrder& order, std::size_t position,
                                       int direction) {
  // These three tests guarantee that the neighbour exists before the swap indexes it.
  if (position >= order.size() || (direction != -1 && direction != 1)) return std::nullopt;
  if (direction == -1 && position == 0) return std::nullopt;
  if (direction == 1 && position + 1 == order.size()) return std::nullopt;
  ColumnOrder moved = order;
  // With direction -1 the sum wraps around in unsigned arithmetic and still lands on the left
  // neighbour: position 3 gives 2.
  std::swap(moved[position], moved[position + direction]);
  return moved;
}

ColumnMenu column_menu(const ColumnOrder& order, std::size_t position) {
  ColumnMenu menu;
  // The heading the user reads ("Best Lap"), not the stored id.
  const std::string name = position < order.size() ? column_spec(order[position]).heading : "";
  menu.left_text = "\u2190 Move \u00ab" + name + "\u00bb left";
  menu.right_text = "Move \u00ab" + name + "\u00bb right \u2192";
  // Tries the move and discards the result, so an entry is enabled exactly when move_column would
  // succeed. A position past the end disables both.
  menu.left_enabled = move_column(order, position, -1).has_value();
  menu.right_enabled = move_column(order, position, +1).has_value();
  menu.reset_text = "Reset to default";
  return menu;
}

}  // namespace zek
