/*
 * Turns the session model and the view settings into table rows, and holds the sort rules and the
 * size and menu texts that go with them. build_table_rows wraps the inputs in TableRowRules and
 * picks one of two builders, a flat list in time order or groups headed by a dash row. Both
 * collect pointers to model entries, order them through sort_entries and let session_row fill each
 * session's row. The pointers refer into the model and the rules into the inputs, so both must
 * outlive the build unchanged. table_inputs_from supplies the inputs that come from the engine.
 */
#include "collect/table_view.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <map>
#include <optional>

#include "collect/column_order.h"
#include "collect/team_ops.h"
#include "engine/mychron_downloader.h"
#include "engine/store/setup_device.h"
#include "engine/support/text.h"

namespace zek {

namespace {

std::string name_or_address(const MychronDevice& device) {
  return device.driver_name.empty() ? device.ip : device.driver_name;
}

// One session while it is being ordered: the entry still belongs to the model, and the key is
// worked out once so that comparisons do not rebuild it.
struct Sorted {
  const SessionEntry* entry;
  SessionSortKey key;
};

// The best lap in milliseconds; none (an out-lap, an aborted session) when not positive.
std::optional<std::int64_t> table_best_ms(const SessionInfo& s) {
  // Text that does not parse ends like a zero time, without a value; the Best Lap order then puts
  // the session last instead of taking it for the fastest.
  auto ms = parse_whole_number(s.best_time);
  if (!ms || *ms <= 0) return std::nullopt;
  return ms;
}

void sort_entries(std::vector<Sorted>& list, const TableInputs& in) {
  // Stable in both directions: equal keys keep model order.
  const bool descending = in.sort_descending;
  // Descending swaps the comparison instead of reversing the result, since a reversal would also
  // flip equal keys. Both comparisons must stay strict: std::stable_sort requires that an element
  // never orders before its equal.
  std::stable_sort(list.begin(), list.end(), [descending](const Sorted& a, const Sorted& b) {
    return descending ? a.key > b.key : a.key < b.key;
  });
  // The list is already in time order here, so the time column is done, and a column that cannot
  // be sorted falls back to the same order.
  if (in.sort_column == COL_TIME || !is_sortable_column(in.sort_column)) return;
  // By the column, ties left in time order; a session without a value sorts last both ways.
  const bool down = in.column_descending;
  auto value = [&](const Sorted& s) -> std::optional<std::int64_t> {
    const SessionInfo& session = s.entry->session;
    switch (in.sort_column) {
      case COL_BEST: return table_best_ms(session);
      case COL_SIZE: return session.size;
      case COL_LAPS: return session.num_laps;
      default: return std::nullopt;
    }
  };
  // A second stable pass over the time-ordered list: sessions with equal values keep their places,
  // so sort_descending still decides between two sessions of 12 laps.
  std::stable_sort(list.begin(), list.end(), [&](const Sorted& a, const Sorted& b) {
    const auto va = value(a), vb = value(b);
    // Handled before the direction is looked at, so a missing value goes last either way: 61200,
    // none, 60500 becomes 60500, 61200, none ascending and 61200, 60500, none descending. Two
    // missing values compare as equal.
    if (!va || !vb) return va.has_value() && !vb.has_value();
    return down ? *va > *vb : *va < *vb;
  });
}

std::string filter_folded(std::string_view text) {
  std::string out(text);
  // Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
  // negative values, which bytes of UTF-8 text can be where char is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What a row shows of a session, from the table's inputs.
struct TableRowRules {
  // A reference, not a copy: the rules are usable only while the inputs they were built from
  // exist.
  const TableInputs& in;

  // Without a history callback every session counts as not downloaded.
  bool was_downloaded(const SessionEntry& e) const {
    return in.was_downloaded && in.was_downloaded(e.device.ip, e.session);
  }
  // Downloaded during this run.
  bool fresh(const SessionEntry& e) const {
    // The address is part of the key, so equal file names on two dashes are kept apart.
    return in.fresh_downloads.count({e.device.ip, e.session.filename}) != 0;
  }
  std::string saved_path(const SessionEntry& e) const {
    return in.history_path ? in.history_path(e.device.ip, e.session) : std::string();
  }
  bool visible(const SessionEntry& e) const {
    return session_is_visible(e.session, was_downloaded(e), in.hide_empty, in.hide_downloaded) &&
           matches_filter(e);
  }
  bool filtering() const { return !in.filter.empty(); }
  // The filter's text in the dash's driver name, the session's driver, track or file name.
  bool matches_filter(const SessionEntry& e) const {
    if (in.filter.empty()) return true;
    const std::string needle = filter_folded(in.filter);
    // The needle has to lie within one of these fields; text that would only match across two of
    // them is not found.
    for (const std::string* hay : {&e.device.driver_name, &e.session.driver, &e.session.track,
                                   &e.session.filename}) {
      if (filter_folded(*hay).find(needle) != std::string::npos) return true;
    }
    return false;
  }
  // Lasting state of a visible session: (tag, cell word).
  std::pair<std::string, std::string> state_of(const SessionEntry& e) const {
    // Downloaded during this run is said by name; the history says whether the session now
    // listed under it is that one (a dash formatted since lists new sessions of old names).
    if (was_downloaded(e)) {
      if (fresh(e)) return {"downloaded_new", "new"};
      return {"downloaded", "downloaded"};
    }
    // Auto mode marks every session that is not downloaded as waiting, while a manual download
    // marks only the rows whose keys are queued.
    const bool queued = in.queued_keys.count(row_key(e.device.ip, e.session.filename)) != 0;
    auto state = not_downloaded_state(in.auto_mode_downloading || queued);
    return {state, state};
  }
  bool filter_active() const { return !in.setup_ips.empty(); }
  bool in_setup(const std::string& ip) const { return in.setup_ips.count(ip) != 0; }
  // With no dash selected nothing is left out.
  bool selected_out(const std::string& ip) const {
    return in.selected_ip && *in.selected_ip != ip;
  }

  TableRow session_row(const SessionEntry& e, const std::string& driver_label, bool filtered,
                       std::size_t position, const std::string& parent) const {
    auto [tag, word] = state_of(e);
    TableRow row;
    row.id = row_key(e.device.ip, e.session.filename);
    row.ip = e.device.ip;
    row.parent = parent;
    row.text = "  " + e.session.filename;
    std::string cell = format_status_cell(word);
    // Only the plain "downloaded" state asks who filed the session; one fetched during this run
    // has the tag "downloaded_new" and gets no name.
    if (tag == "downloaded" && in.filed_by)
      if (auto by = in.filed_by(e.device.ip, e.session)) cell += " by " + *by;
    row.values = session_row_values(e.session, cell, saved_path(e), driver_label);
    // The filtered tag takes the place of the state tag, but the status cell keeps the state's
    // word.
    row.tags.push_back(filtered ? "filtered" : tag);
    // Positions count from 0 within the list the caller shows, so rows 1, 3, 5 get the tag, and in
    // the grouped view the pattern starts anew under each dash.
    if (position % 2 == 1) row.tags.push_back("alt_row");
    return row;
  }
};

// One list of every visible session, in time order.
std::vector<TableRow> table_rows_by_time(const SessionMap& model, const TableRowRules& rules) {
  std::vector<Sorted> list;
  for (const auto& [key, e] : model) {
    (void)key;
    if (rules.selected_out(e.device.ip)) continue;
    // Here a dash outside the Setup list loses its sessions entirely; the grouped view keeps a row
    // for it.
    if (rules.filter_active() && !rules.in_setup(e.device.ip)) continue;
    if (!rules.visible(e)) continue;
    list.push_back({&e, session_sort_key(e.session)});
  }
  sort_entries(list, rules.in);
  std::vector<TableRow> rows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& e = *list[i].entry;
    // The label carries the address because no dash row stands above these rows; the empty parent
    // passed below makes them top-level.
    auto label = name_or_address(e.device) + "  (" + e.device.ip + ")";
    rows.push_back(rules.session_row(e, label, false, i, {}));
  }
  return rows;
}

// A dash's own row: its sessions, new ones and size, or that it is filtered out.
TableRow dash_group_row(const std::string& ip, const MychronDevice& device, std::size_t sessions,
                        std::size_t new_count, std::int64_t bytes, bool filtered) {
  TableRow dash;
  dash.is_device = true;
  dash.id = ip;
  dash.ip = ip;
  auto name = name_or_address(device) + "  (" + ip + ")";
  // The summary goes into the time column's cell: 3 sessions with 1 new and 2560 bytes read as "3
  // sessions", "1 new" and "2.5 KB", while a filtered dash shows its count and FILTERED only.
  auto n = std::to_string(sessions) + (sessions == 1 ? " session" : " sessions");
  if (filtered) {
    dash.text = "\U0001F6AB  " + name;
    dash.values[COL_TIME] = n + "  \u2022  FILTERED";
    dash.tags = {"filtered_device"};
    dash.open = false;
  } else {
    dash.text = "\U0001F3CE  " + name;
    dash.values[COL_TIME] = n + "  \u2022  " + std::to_string(new_count) +
                            " new  \u2022  " + size_text(bytes);
    dash.tags = {"device_node"};
    dash.open = true;
  }
  return dash;
}

// Grouped by dash, dashes in model order: each dash row followed by its visible sessions.
std::vector<TableRow> table_rows_by_dash(const SessionMap& model, const TableRowRules& rules) {
  // The map sorts its addresses as text, so this list is what preserves the order in which the
  // dashes first appear in the model.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const SessionEntry*>> groups;
  for (const auto& [key, e] : model) {
    (void)key;
    auto [it, inserted] = groups.try_emplace(e.device.ip);
    if (inserted) order.push_back(e.device.ip);
    it->second.push_back(&e);
  }
  std::vector<TableRow> rows;
  for (const auto& ip : order) {
    if (rules.selected_out(ip)) continue;
    const auto& entries = groups[ip];
    // A group is created only together with its first entry, so front() exists; that entry's
    // device supplies the name for the whole dash.
    const MychronDevice& device = entries.front()->device;
    std::vector<Sorted> list;
    std::int64_t bytes = 0;
    std::size_t new_count = 0;
    // Totals are taken over every listed session before visibility is applied, so the dash row
    // also counts hidden ones: with 5 sessions of which 3 are hidden, it still says 5.
    for (const auto* e : entries) {
      list.push_back({e, session_sort_key(e->session)});
      bytes += e->session.size;
      // "New" are the sessions that were not in the history when this run began: those still
      // missing and those filed during the run, the rows that end as "new".
      if (!rules.was_downloaded(*e) || rules.fresh(*e)) ++new_count;
    }
    sort_entries(list, rules.in);
    std::vector<const SessionEntry*> shown;
    for (const auto& s : list) {
      // Filtering after the sort keeps the order, and the index into shown then gives the
      // alternating rows without gaps.
      if (rules.visible(*s.entry)) shown.push_back(s.entry);
    }
    const bool filtered = rules.filter_active() && !rules.in_setup(ip);
    // A dash outside the Setup list shows as one folded row, unless a filter finds none of
    // its sessions.
    if ((!filtered || rules.filtering()) && shown.empty()) continue;

    rows.push_back(dash_group_row(ip, device, entries.size(), new_count, bytes, filtered));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      rows.push_back(rules.session_row(*shown[i], name_or_address(device), filtered, i, ip));
    }
  }
  return rows;
}

}  // namespace

bool is_sortable_column(TableColumn column) {
  return column == COL_TIME || column == COL_BEST || column == COL_SIZE || column == COL_LAPS;
}

bool first_click_descending(TableColumn column) { return column != COL_BEST; }

TableColumn sort_column_from(std::string_view stored) {
  auto column = column_from_id(stored);
  return column && is_sortable_column(*column) ? *column : COL_TIME;
}

std::string format_mib(std::int64_t bytes) {
  char buf[32];
  // 1048576 is 1024 * 1024, so 1572864 bytes give "1.5".
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

std::string size_text(std::int64_t bytes) {
  // A negative size shows as "0 B".
  if (bytes < 1024) return std::to_string(std::max<std::int64_t>(bytes, 0)) + " B";
  // Kilobytes up to 999 (a rounded 1024 KB would read as an unfinished megabyte).
  if (bytes < 1000 * 1024) {
    const double kb = static_cast<double>(bytes) / 1024.0;
    char buf[32];
    // One decimal below 10 KB, none from there on: 2560 bytes read "2.5 KB" and 40000 read "39
    // KB". From 1024000 bytes the megabyte branch takes over, where 0.98 rounds to "1.0 MB".
    std::snprintf(buf, sizeof buf, kb < 10 ? "%.1f KB" : "%.0f KB", kb);
    return buf;
  }
  return format_mib(bytes) + " MB";
}

std::string sort_button_text(bool descending) {
  return descending ? "\u2195  Latest First" : "\u2195  Oldest First";
}

std::array<std::string, COLUMN_COUNT> session_row_values(const SessionInfo& session,
                                                         const std::string& status_cell,
                                                         const std::string& saved_to,
                                                         const std::string& driver_label) {
  const SessionCells cells{session, status_cell, saved_to, driver_label};
  std::array<std::string, COLUMN_COUNT> v;
  // Each value is stored at its own column index, so the order of session_columns() does not
  // matter, and a column without a spec stays empty.
  for (const auto& spec : session_columns()) v[spec.column] = spec.value(cells);
  return v;
}

TableInputs table_inputs_from(const MychronDownloader& engine) {
  TableInputs in;
  auto config = engine.config_snapshot();
  // Records without an address are skipped: a single empty string in setup_ips would make the set
  // non-empty and so switch the device filter on.
  for (const auto& record : setup_devices_of(config))
    if (!record.ip.empty()) in.setup_ips.insert(record.ip);
  in.hide_empty = engine.setting(Settings::hide_empty_sessions);
  in.hide_downloaded = engine.setting(Settings::hide_downloaded);
  in.view_mode =
      engine.setting(Settings::view_mode) == "by_time" ? "by_time" : "by_driver";
  // The callbacks hold the engine by reference and ask it when a row is built, so the inputs must
  // not outlive the engine.
  in.was_downloaded = [&engine](const std::string& ip, const SessionInfo& session) {
    return engine.was_downloaded(ip, session);
  };
  in.history_path = [&engine](const std::string& ip, const SessionInfo& session) {
    return history_path_for(engine, ip, session);
  };
  // Left unset without a team folder, which session_row tests before it calls.
  if (engine.team_root()) {
    in.filed_by = [&engine](const std::string& ip, const SessionInfo& session) {
      return team_filed_by(engine, ip, session);
    };
  }
  return in;
}

std::vector<TableRow> build_table_rows(const SessionMap& model, const TableInputs& in) {
  const TableRowRules rules{in};
  return in.view_mode == "by_time" ? table_rows_by_time(model, rules)
                                   : table_rows_by_dash(model, rules);
}

std::vector<MenuEntry> device_menu_entries(DeviceKind kind, std::size_t listed,
                                           std::size_t new_count) {
  std::vector<MenuEntry> menu;
  menu.push_back({"Scan sessions", true, false});
  // Before a scan the entry stays in the menu but disabled, with the hint; once sessions are
  // listed it is enabled even when the count is 0.
  if (listed == 0) {
    menu.push_back({"Download all new from this dash (scan first)", false, false});
  } else {
    menu.push_back(
        {"Download all new from this dash (" + std::to_string(new_count) + ")", true, false});
  }
  menu.push_back({"Manage device\u2026", true, false});
  // Whether the vehicle entry can be used comes from the kind's descriptor, and the hint is added
  // exactly when the entry is disabled.
  const bool mychron = descriptor_for(kind).changes_vehicle;
  menu.push_back(
      {mychron ? "Change vehicle\u2026" : "Change vehicle\u2026  (MyChron only)", mychron, false});
  menu.push_back({"", true, true});
  menu.push_back({"Format Memory\u2026", true, false});
  return menu;
}

}  // namespace zek
