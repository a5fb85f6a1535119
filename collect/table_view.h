#pragma once

// The rows a full table rebuild shows, computed from the session model and the view
// settings without any widget: the window draws them, the command line prints them.
// A rebuild shows each row's lasting state only (pending, found, downloaded, new,
// filtered); transient states return with the row's next update.

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collect/session_model.h"
#include "collect/states.h"

namespace zek {

class MychronDownloader;

// Underlying order of the data columns.
enum TableColumn {
  COL_STATUS,
  COL_TIME,
  COL_TRACK,
  COL_SIZE,
  COL_LAPS,
  COL_BEST,
  COL_SAVED_TO,
  COL_DRIVER,
  COLUMN_COUNT
};

struct TableRow {
  bool is_device = false;  // a dash row of the grouped view
  std::string id;          // row key of a session row; address of a dash row
  std::string ip;
  std::string parent;  // the dash address of a child row; empty for top-level rows
  std::string text;    // tree column
  std::array<std::string, COLUMN_COUNT> values;
  std::vector<std::string> tags;
  bool open = false;  // dash rows: expanded
};

struct TableInputs {
  std::string view_mode = "by_driver";  // anything but "by_time" groups by dash
  bool sort_descending = true;  // the time order: newest first
  // A column heading the rows are sorted by (Best Lap, Size, Laps), within each dash in the
  // grouped view, ties in time order; the time column (the default) follows sort_descending.
  TableColumn sort_column = COL_TIME;
  bool column_descending = true;
  // Only rows whose driver, track or file name holds this text (any letter case); empty: all.
  std::string filter;
  bool hide_empty = true;
  bool hide_downloaded = false;
  std::optional<std::string> selected_ip;
  std::set<std::string> setup_ips;  // the device filter is active when non-empty
  std::set<std::pair<std::string, std::string>> fresh_downloads;  // (address, file name)
  bool auto_mode_downloading = false;
  // Rows of a running manual download still waiting for their turn: "queued".
  std::set<std::string> queued_keys;
  // History facts: done flag and saved path of (address, listed session); the history tells
  // sessions of one name apart by their size, date, hour and the dash's serial.
  std::function<bool(const std::string&, const SessionInfo&)> was_downloaded;
  std::function<std::string(const std::string&, const SessionInfo&)> history_path;
  // With a team folder: the laptop that filed a session another laptop of the team holds.
  std::function<std::optional<std::string>(const std::string&, const SessionInfo&)> filed_by;
};

// Fills the configuration-backed fields (Setup list, hide flags, view) and the history
// queries from the engine; the caller sets sort order, focus, fresh downloads, auto flag.
TableInputs table_inputs_from(const MychronDownloader& engine);

// The rows in display order: in the grouped view each dash row is followed by its
// visible session rows.
std::vector<TableRow> build_table_rows(const SessionMap& model, const TableInputs& in);

// The values of one session row in underlying column order.
std::array<std::string, COLUMN_COUNT> session_row_values(const SessionInfo& session,
                                                         const std::string& status_cell,
                                                         const std::string& saved_to,
                                                         const std::string& driver_label);

// The columns a heading click sorts by, and the order a first click gives (the fastest lap
// first; the most laps, the largest file first).
bool is_sortable_column(TableColumn column);
bool first_click_descending(TableColumn column);
// The stored "sort_column" word read back: a sortable column's id, anything else the time.
TableColumn sort_column_from(std::string_view stored);

// "↕  Latest First" / "↕  Oldest First".
std::string sort_button_text(bool descending);

// "{n:.1f}"
std::string format_mib(std::int64_t bytes);
// A size as the table shows it: bytes under a kilobyte ("900 B"), kilobytes under a megabyte
// ("39 KB", "2.5 KB"), else megabytes with one decimal ("4.0 MB"); a lap timer's short
// session never reads "0.0 MB".
std::string size_text(std::int64_t bytes);

// The device menu of one dash. `listed` and `new_count` count the dash's listed sessions
// and those the history does not hold. The format entry carries no count: the rows shown
// are not what the dash holds, so its confirmation counts the dash itself.
struct MenuEntry {
  std::string text;
  bool enabled = true;
  bool separator = false;
};
std::vector<MenuEntry> device_menu_entries(DeviceKind kind, std::size_t listed,
                                           std::size_t new_count);

}  // namespace zek
