#pragma once

// The session model: every session a dash listing returned during this run, keyed by
// "{address}_{file name}" in the order the listings added them (that order places the
// dashes in the grouped table). Plus the pure rules the table and the workers share.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/protocol/records.h"

namespace zek {

class MychronDownloader;

// The dash's address, an underscore, the session file name.
std::string row_key(std::string_view ip, std::string_view filename);

struct SessionEntry {
  MychronDevice device;  // kept without its session list: the entry holds the one session
  SessionInfo session;
};

// An insertion-ordered map row key -> entry. Replacing an existing key keeps its place.
class SessionMap {
 public:
  using Item = std::pair<std::string, SessionEntry>;

  void insert_or_assign(const std::string& key, SessionEntry entry);
  const SessionEntry* find(const std::string& key) const;
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear();
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
  std::map<std::string, std::size_t> index_;
};

// One entry per listed session of a dash (the session list of the device record is not
// copied into each entry).
SessionEntry make_entry(const MychronDevice& device, const SessionInfo& session);

struct MergeResult {
  SessionMap model;
  std::int64_t total_files = 0;
  std::int64_t total_bytes = 0;
};

// Drops every entry of the dash, then adds the new pairs after the other dashes' entries.
// The totals are those of the whole result. The input is not changed.
MergeResult merge_device_sessions(const SessionMap& model, const std::string& ip,
                                  const std::vector<SessionEntry>& pairs);

// The row keys of one dash, in model order.
std::vector<std::string> device_session_keys(const SessionMap& model, const std::string& ip);

// Hidden when hide-empty is on and the best time is empty or "0" (out-laps, aborted
// sessions), whatever the download state; hidden when hide-downloaded is on and it is done.
bool session_is_visible(const SessionInfo& session, bool done, bool hide_empty,
                        bool hide_downloaded);

// A comparable recording time: seconds on a proleptic civil calendar. Dates the dashes
// write ("31/12/2025 14:05:09") or ISO texts; an unreadable date is the smallest key, so it
// sorts as the oldest and never breaks the table.
using SessionSortKey = std::int64_t;
SessionSortKey session_sort_key(const SessionInfo& session);
inline constexpr SessionSortKey OLDEST_SORT_KEY = INT64_MIN;

// Rows that a transfer is still writing cannot be opened.
bool file_is_openable(const std::vector<std::string>& tags);

// Exactly ten cells: round(clamp(f, 0, 1) * 10) filled, halves to even.
std::string bar_text(double fraction);
// The status column's text for a state word.
std::string format_status_cell(std::string_view state, std::optional<double> percent = {},
                                const std::optional<std::string>& fail_reason = {});
// The lasting state of a listed session the history does not hold: queued while Auto Mode
// (the downloading flavour) runs, otherwise left to the user.
std::string not_downloaded_state(bool auto_mode_downloading);
// The saved path the history holds for this session, or empty text.
std::string history_path_for(const MychronDownloader& engine, const std::string& ip,
                              const SessionInfo& session);

// The model shared by worker threads and the front end. Every access is one short critical
// section, so a rebuild always reads a consistent copy.
class SessionModel {
 public:
  SessionMap snapshot() const;
  std::size_t size() const;
  bool empty() const;
  bool contains(const std::string& key) const;
  std::optional<SessionEntry> find(const std::string& key) const;
  void clear();
  void add(const MychronDevice& device, const SessionInfo& session);
  // Adds the session unless its row key is held already; true when it was added.
  bool add_if_absent(const MychronDevice& device, const SessionInfo& session);
  // Replaces one dash's entries; gives the totals (files, bytes) of the whole model after.
  std::pair<std::int64_t, std::int64_t> merge(const std::string& ip,
                                              const std::vector<SessionEntry>& pairs);
  std::vector<std::string> keys_for(const std::string& ip) const;

 private:
  mutable std::mutex mutex_;
  SessionMap map_;
};

}  // namespace zek
