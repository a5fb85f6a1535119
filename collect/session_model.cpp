/*
 * Keeps listed sessions in insertion order and works out what the table shows for them: sort key,
 * visibility and status text. The free functions and SessionMap do the work without locking;
 * SessionModel guards one SessionMap with its mutex and calls them under it. Entries are
 * identified by row_key, so a session listed again at the same address replaces its earlier entry.
 * The mutex is not recursive, so a SessionModel method must not call another one while it holds
 * the lock.
 */
#include "collect/session_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/mychron_downloader.h"

namespace zek {

std::string row_key(std::string_view ip, std::string_view filename) {
  std::string key(ip);
  key += '_';
  key += filename;
  return key;
}

// ---- SessionMap ------------------------------------------------------------------------

void SessionMap::insert_or_assign(const std::string& key, SessionEntry entry) {
  // index_ holds positions in items_, not iterators, so growth of the vector does not upset it.
  // Positions stay right because entries are never removed singly; a method that erased one would
  // have to renumber all later ones.
  auto it = index_.find(key);
  if (it != index_.end()) {
    items_[it->second].second = std::move(entry);
    return;
  }
  // items_.size() is the position the new entry is about to take, so it must be read before the
  // append.
  index_.emplace(key, items_.size());
  items_.emplace_back(key, std::move(entry));
}

// The pointer reaches into items_: a later insert may reallocate the vector and clear() empties
// it, so use it before the map changes.
const SessionEntry* SessionMap::find(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

void SessionMap::clear() {
  items_.clear();
  index_.clear();
}

// Each device field except the session list is carried over by hand. A field added to
// MychronDevice and wanted in the entries has to be added here too.
SessionEntry make_entry(const MychronDevice& device, const SessionInfo& session) {
  // Field by field rather than copy-and-clear: copying the record copies its whole listing,
  // and clear() keeps the listing's buffer, so a dash of N sessions cost N copies of N
  // sessions in time and memory (3,000 sessions took gigabytes).
  SessionEntry entry{MychronDevice(device.ip), session};
  MychronDevice& d = entry.device;
  d.kind = device.kind;
  d.device_name = device.device_name;
  d.driver_name = device.driver_name;
  d.connected = device.connected;
  d.last_error = device.last_error;
  d.listing_ok = device.listing_ok;
  d.metadata = device.metadata;
  return entry;
}

// With A1, B1, A2 in the model, merging A3 for dash A gives B1, A3. Empty pairs simply remove the
// dash. New entries are keyed by their own device address, not by `ip`, so the pairs should all
// belong to that dash.
MergeResult merge_device_sessions(const SessionMap& model, const std::string& ip,
                                  const std::vector<SessionEntry>& pairs) {
  MergeResult result;
  for (const auto& [key, entry] : model) {
    if (entry.device.ip != ip) result.model.insert_or_assign(key, entry);
  }
  for (const auto& entry : pairs) {
    result.model.insert_or_assign(row_key(entry.device.ip, entry.session.filename), entry);
  }
  // Summed over the finished map rather than over the pairs, so a file name listed twice counts
  // once.
  for (const auto& [key, entry] : result.model) {
    (void)key;
    result.total_bytes += entry.session.size;
  }
  result.total_files = static_cast<std::int64_t>(result.model.size());
  return result;
}

std::vector<std::string> device_session_keys(const SessionMap& model, const std::string& ip) {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : model) {
    if (entry.device.ip == ip) keys.push_back(key);
  }
  return keys;
}

bool session_is_visible(const SessionInfo& session, bool done, bool hide_empty,
                        bool hide_downloaded) {
  if (hide_empty && (session.best_time.empty() || session.best_time == "0")) return false;
  if (hide_downloaded && done) return false;
  return true;
}

// ---- Sort key ----------------------------------------------------------------------------

namespace {

// Counts days from 1970-01-01. The year is taken to start in March, which puts the leap day last,
// and years are grouped in 400-year eras of 146097 days. For 1970-01-01, y becomes 1969, era 4,
// yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For months after February the -3 is converted to unsigned and wraps, and the sum wraps back to
  // m - 3, so March is 0 and February 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// A strict reading of one format over the whole text: %d %m %H %M %S take one or two
// digits, %Y exactly four, a blank in the format takes one or more blanks, anything else
// must match itself.
std::optional<SessionSortKey> parse_with(std::string_view text, std::string_view format) {
  // Time parts that a format does not mention stay 0, so a bare date sorts as midnight.
  int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::size_t i = 0;
  // Takes as many digits as allowed and advances the shared position i. On too few digits i may
  // already have moved, which is harmless because the caller then gives up on the whole format.
  auto digits = [&](std::size_t min_n, std::size_t max_n) -> std::optional<int> {
    std::size_t n = 0;
    int value = 0;
    while (n < max_n && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i] - '0');
      ++i;
      ++n;
    }
    if (n < min_n) return std::nullopt;
    return value;
  };
  for (std::size_t f = 0; f < format.size(); ++f) {
    char c = format[f];
    if (c == '%' && f + 1 < format.size()) {
      char d = format[++f];
      std::optional<int> v = d == 'Y' ? digits(4, 4) : digits(1, 2);
      if (!v) return std::nullopt;
      switch (d) {
        case 'Y':
          year = *v;
          break;
        case 'm':
          month = *v;
          break;
        case 'd':
          day = *v;
          break;
        case 'H':
          hour = *v;
          break;
        case 'M':
          minute = *v;
          break;
        case 'S':
          second = *v;
          break;
        default:
          return std::nullopt;
      }
    } else if (c == ' ') {
      if (i >= text.size() || !std::isspace(static_cast<unsigned char>(text[i]))) {
        return std::nullopt;
      }
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    } else {
      if (i >= text.size() || text[i] != c) return std::nullopt;
      ++i;
    }
  }
  // Leftover text fails the format; otherwise "%d/%m/%Y %H:%M" would accept a text with seconds
  // and drop them.
  if (i != text.size()) return std::nullopt;
  // The month is checked before days_in_month is called, and || stops at the first true test, so
  // the table is never read out of range. Keep that order.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  // "31/12/2025 14:05:09" is day 20453, so the key is 20453 * 86400 + 50709 = 1767189909. No time
  // zone is applied.
  return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

}  // namespace

SessionSortKey session_sort_key(const SessionInfo& session) {
  static constexpr std::string_view FORMATS[] = {"%d/%m/%Y %H:%M:%S", "%d/%m/%Y %H:%M", "%d/%m/%Y",
                                                 "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"};
  // When the hour is empty, trimming drops the joining blank so that the date-only formats can
  // match. At most one format fits a given text, so their order does not affect the key.
  std::string text = trim(session.date + " " + session.hour);
  for (auto format : FORMATS) {
    if (auto key = parse_with(text, format)) return *key;
  }
  return OLDEST_SORT_KEY;
}

// ---- Cells -------------------------------------------------------------------------------

bool file_is_openable(const std::vector<std::string>& tags) {
  return std::none_of(tags.begin(), tags.end(),
                      [](const std::string& t) { return t == "downloading" || t == "converting"; });
}

std::string bar_text(double fraction) {
  // clamp lets NaN through, and converting NaN to int is undefined, so it is turned into 0 first.
  if (std::isnan(fraction)) fraction = 0.0;
  double f = std::clamp(fraction, 0.0, 1.0);
  // nearbyint in the default rounding mode sends halves to the even neighbour.
  int filled = static_cast<int>(std::nearbyint(f * 10));
  std::string bar;
  // A fraction of 0.25 gives 2.5 and so 2 filled cells; 0.75 gives 7.5 and so 8.
  for (int n = 0; n < 10; ++n) bar += n < filled ? "\u25B0" : "\u25B1";
  return bar;
}

std::string format_status_cell(std::string_view state, std::optional<double> percent,
                                const std::optional<std::string>& fail_reason) {
  if (state == "downloading") {
    if (!percent) return "\u2B07  " + bar_text(0) + "  starting\u2026";
    // Clamping keeps the number to three digits, which fits the buffer. The number is cut while
    // the bar is rounded, so 99.9 shows a full bar beside " 99%".
    double p = std::isnan(*percent) ? 0.0 : std::clamp(*percent, 0.0, 100.0);
    char number[8];
    std::snprintf(number, sizeof number, "%3d", static_cast<int>(p));
    return "\u2B07  " + bar_text(p / 100) + "  " + number + "%";
  }
  if (state == "converting") return "\u2699  " + bar_text(1) + "  converting\u2026";
  if (state == "downloaded") return "\u2713  " + bar_text(1) + "  done";
  if (state == "new") return "\u2713  " + bar_text(1) + "  new";
  if (state == "pending") return "\u25CC  " + bar_text(0) + "  queued";
  if (state == "found") return "\u2726  " + bar_text(0) + "  not saved";
  if (state == "failed") {
    // A known reason takes the place of the bar.
    if (fail_reason && !fail_reason->empty()) return "\u2715  failed \u2014 " + *fail_reason;
    return "\u2715  " + bar_text(0) + "  failed";
  }
  if (state == "waiting") return "\u23F8  " + bar_text(0) + "  waiting";
  // An unknown state word is shown as it is.
  return std::string(state);
}

std::string not_downloaded_state(bool auto_mode_downloading) {
  return auto_mode_downloading ? "pending" : "found";
}

std::string history_path_for(const MychronDownloader& engine, const std::string& ip,
                              const SessionInfo& session) {
  return engine.downloaded_path(ip, session).value_or(std::string());
}

// ---- SessionModel ------------------------------------------------------------------------

SessionMap SessionModel::snapshot() const {
  // The whole map is copied under the lock, so the caller can walk the result while workers go on
  // changing the model.
  std::lock_guard lock(mutex_);
  return map_;
}

std::size_t SessionModel::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

bool SessionModel::empty() const {
  std::lock_guard lock(mutex_);
  return map_.empty();
}

bool SessionModel::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return map_.contains(key);
}

std::optional<SessionEntry> SessionModel::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // Returns a copy, because a pointer into the map could dangle once the lock is released and
  // another thread merges.
  if (const auto* e = map_.find(key)) return *e;
  return std::nullopt;
}

void SessionModel::clear() {
  std::lock_guard lock(mutex_);
  map_.clear();
}

void SessionModel::add(const MychronDevice& device, const SessionInfo& session) {
  // Built before locking, so copying the record does not hold up other threads.
  auto entry = make_entry(device, session);
  std::lock_guard lock(mutex_);
  map_.insert_or_assign(row_key(device.ip, session.filename), std::move(entry));
}

bool SessionModel::add_if_absent(const MychronDevice& device, const SessionInfo& session) {
  auto key = row_key(device.ip, session.filename);
  // The check and the insert share one lock, so of two threads adding the same key only one gets
  // true.
  std::lock_guard lock(mutex_);
  if (map_.contains(key)) return false;
  map_.insert_or_assign(key, make_entry(device, session));
  return true;
}

std::pair<std::int64_t, std::int64_t> SessionModel::merge(const std::string& ip,
                                                          const std::vector<SessionEntry>& pairs) {
  std::lock_guard lock(mutex_);
  // The new map is built beside the old one and then moved in, so an exception while building
  // leaves the model as it was.
  auto result = merge_device_sessions(map_, ip, pairs);
  map_ = std::move(result.model);
  return {result.total_files, result.total_bytes};
}

std::vector<std::string> SessionModel::keys_for(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  return device_session_keys(map_, ip);
}

}  // namespace zek
