/*
 * Remembers which session was saved where, as a JSON tree of address, device file name and record,
 * and decides whether a listed session is already in it. One name can stand for several sessions,
 * so the newest record sits on top and carries the older ones in its "earlier" list; look-ups walk
 * that chain through history_record_matches. SessionIdentity::of brings a listed session to the
 * date and hour form the matching expects. read_file returns a history without installing it;
 * reset does that. The helpers that return pointers into the tree rely on their caller holding
 * mutex_.
 */
#include "engine/store/download_history.h"

#include <cctype>
#include <system_error>
#include <vector>

#include "engine/store/config_rules.h"
#include "engine/store/file_text.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"
#include "engine/support/text.h"
#include "platform/local_time.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;
namespace keys = history_keys;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The runs of digits in a text, in order.
std::vector<std::string> runs_of_digits(std::string_view text) {
  // Separators are dropped, so one splitter serves dates, hours and time stamps: "5/3/2024" gives
  // 5, 3, 2024 and "2024-03-05T14:07" gives 2024, 03, 05, 14, 07.
  std::vector<std::string> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && is_ascii_digit(text[j])) ++j;
    runs.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return runs;
}

// Nine digits at most, so std::stoll can't throw and the minute arithmetic on a huge "year" stays
// far inside long long.
std::optional<long long> short_number(const std::string& digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  return std::stoll(digits);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long civil_days(long long y, long long m, long long d) {
  // January and February count as the end of the year before, which puts the leap day last and
  // keeps the month formula free of leap years. 1970-01-01 becomes y 1969, era 4, yoe 369, doy
  // 306, doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  // Division rounds towards zero, so a negative year is shifted first to round down: y = -1
  // belongs to era -1, not 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<long long> civil_minutes(long long y, long long mo, long long d, long long h,
                                    long long mi) {
  // Hours and minutes need no lower bound, as they come from runs of digits without a sign. The
  // result is local time with no zone applied, fit for comparing with another local time.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return std::nullopt;
  return civil_days(y, mo, d) * 24 * 60 + h * 60 + mi;
}

// Minutes since the epoch of a listed session's local date and hour: "D/M/YYYY" (a dash) or
// "YYYY-MM-DD" (a lap timer), and "H:MM[:SS]". Absent when either does not read.
std::optional<long long> listed_minutes(std::string_view date, std::string_view hour) {
  const auto d = runs_of_digits(date);
  const auto h = runs_of_digits(hour);
  if (d.size() != 3 || h.size() < 2 || h.size() > 3) return std::nullopt;
  // A first run of four digits means year first; otherwise the last run must be the four-digit
  // year. The month is in the middle either way, so "5/3/2024" and "2024-03-05" give the same day.
  const bool year_first = d[0].size() == 4;
  if (!year_first && d[2].size() != 4) return std::nullopt;
  auto y = short_number(year_first ? d[0] : d[2]);
  auto mo = short_number(d[1]);
  auto dd = short_number(year_first ? d[2] : d[0]);
  auto hh = short_number(h[0]);
  auto mm = short_number(h[1]);
  if (!y || !mo || !dd || !hh || !mm) return std::nullopt;
  return civil_minutes(*y, *mo, *dd, *hh, *mm);
}

// Minutes since the epoch of a record's "timestamp" (local ISO 8601).
std::optional<long long> stamp_minutes(std::string_view stamp) {
  const auto r = runs_of_digits(stamp);
  // Seconds and their fraction are further runs and are ignored; the first five are year, month,
  // day, hour and minute.
  if (r.size() < 5 || r[0].size() != 4) return std::nullopt;
  std::optional<long long> v[5];
  for (int i = 0; i < 5; ++i) v[i] = short_number(r[static_cast<std::size_t>(i)]);
  for (const auto& x : v)
    if (!x) return std::nullopt;
  return civil_minutes(*v[0], *v[1], *v[2], *v[3], *v[4]);
}

// Empty stands for a missing key as well as a value of the wrong type, and known_and_differ takes
// empty as unknown, so neither can rule a match out.
std::string record_text(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Zero or less counts as unknown, the same rule SessionIdentity::of applies to a listed size.
std::optional<std::int64_t> record_size(const Json& record) {
  auto it = record.find(keys::kSize);
  if (it == record.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  return v > 0 ? std::optional<std::int64_t>(v) : std::nullopt;
}

// One of the four identity keys is enough to leave the legacy path. A record written for a session
// with none of them known has no such key either and is judged by its timestamp.
bool is_legacy_record(const Json& record) {
  for (const char* k : {keys::kSize, keys::kDate, keys::kHour, keys::kSerial})
    if (record.contains(k)) return false;
  return true;
}

// Two texts disagree only when both are known.
bool known_and_differ(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && a != b;
}

// The pointer leads into the history itself: use it under the same lock and before any change to
// the tree. Each level's type is checked, so a damaged entry reads as no record.
const Json* find_record(const Json& history, const std::string& ip, const std::string& file) {
  auto downloaded = history.find(keys::kDownloaded);
  if (downloaded == history.end() || !downloaded->is_object()) return nullptr;
  auto by_ip = downloaded->find(ip);
  if (by_ip == downloaded->end() || !by_ip->is_object()) return nullptr;
  auto record = by_ip->find(file);
  return record == by_ip->end() ? nullptr : &*record;
}

// The records of one name, newest first: the record itself, then its "earlier" list from its
// end (the list is kept oldest first).
std::vector<const Json*> records_of_name(const Json& top) {
  // The top entry is returned even when it isn't an object; callers must check before reading
  // fields from it.
  std::vector<const Json*> out{&top};
  if (!top.is_object()) return out;
  auto earlier = top.find(keys::kEarlier);
  if (earlier == top.end() || !earlier->is_array()) return out;
  for (auto it = earlier->rbegin(); it != earlier->rend(); ++it) out.push_back(&*it);
  return out;
}

Json new_record(const SessionIdentity& session, const std::filesystem::path& saved_path,
               const FiledSession& filed) {
  Json record = Json::object();
  record[keys::kPath] = path_to_utf8(saved_path);
  record[keys::kTimestamp] = platform::iso_microseconds(platform::local_now());
  // Unknown facts are left out rather than stored empty, so that later comparisons see them as
  // unknown.
  if (session.size) record[keys::kSize] = *session.size;
  if (!session.date.empty()) record[keys::kDate] = session.date;
  if (!session.hour.empty()) record[keys::kHour] = session.hour;
  if (!session.serial.empty()) record[keys::kSerial] = session.serial;
  filed.write_to(record);
  return record;
}

std::optional<std::string> optional_text(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Unlike record_size, zero is kept here, since a session can have 0 laps; a negative count reads
// as absent.
std::optional<std::int64_t> optional_count(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  return v >= 0 ? std::optional<std::int64_t>(v) : std::nullopt;
}

}  // namespace

FiledSession FiledSession::of_record(const Json& record) {
  FiledSession f;
  if (!record.is_object()) return f;
  f.driver = optional_text(record, keys::kDriver);
  f.vehicle = optional_text(record, keys::kVehicle);
  f.track = optional_text(record, keys::kTrack);
  f.kind = optional_text(record, keys::kKind);
  f.laps = optional_count(record, keys::kLaps);
  f.best_ms = optional_count(record, keys::kBestMs);
  // A best lap of 0 ms means no best lap, though the count reader lets zero through.
  if (f.best_ms && *f.best_ms == 0) f.best_ms.reset();
  f.championship = optional_text(record, keys::kChampionship);
  f.round = optional_text(record, keys::kRound);
  f.session_label = optional_text(record, keys::kSessionLabel);
  return f;
}

// Absent values leave their key unwritten. DownloadHistory::record depends on this: a key missing
// from the new record is filled from the session's older one.
void FiledSession::write_to(Json& record) const {
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) record[key] = *v;
  };
  auto number = [&](const char* key, const std::optional<std::int64_t>& v) {
    if (v) record[key] = *v;
  };
  text(keys::kDriver, driver);
  text(keys::kVehicle, vehicle);
  text(keys::kTrack, track);
  text(keys::kKind, kind);
  number(keys::kLaps, laps);
  number(keys::kBestMs, best_ms);
  text(keys::kChampionship, championship);
  text(keys::kRound, round);
  text(keys::kSessionLabel, session_label);
}

// Drops leading zeros from each run of digits and keeps the separators, so "05/03/2024" and
// "5/3/2024" both become "5/3/2024". Applying it again changes nothing, which lets stored and
// listed dates both pass through it.
std::string history_date(std::string_view date) {
  const std::string d = trim(date);
  std::string out;
  std::size_t i = 0;
  while (i < d.size()) {
    if (!is_ascii_digit(d[i])) {
      out.push_back(d[i++]);
      continue;
    }
    std::size_t j = i;
    while (j < d.size() && is_ascii_digit(d[j])) ++j;
    std::string_view run(d.data() + i, j - i);
    const auto nz = run.find_first_not_of('0');
    // A run of zeros alone keeps one, so "00" becomes "0" instead of vanishing.
    out += nz == std::string_view::npos ? std::string("0") : std::string(run.substr(nz));
    i = j;
  }
  return out;
}

// Gives "HH:MM" and drops the seconds, so "9:05:30" and "09:05" are one hour: "09:05". Text that
// isn't a valid time comes back trimmed and is then compared as it stands.
std::string history_hour(std::string_view hour) {
  const std::string h = trim(hour);
  const auto runs = runs_of_digits(h);
  // Only digits and colons, "H:MM" or "H:MM:SS".
  const bool time_like =
      (runs.size() == 2 || runs.size() == 3) && runs[0].size() <= 2 && runs[1].size() == 2 &&
      (runs.size() == 2 || runs[2].size() == 2) &&
      h.find_first_not_of("0123456789:") == std::string::npos;
  if (!time_like) return h;
  const int hh = std::stoi(runs[0]), mm = std::stoi(runs[1]);
  if (hh > 23 || mm > 59) return h;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", hh, mm);
  return buf;
}

// A size of zero is left unset and thus matches any recorded size. Matching normalises only the
// record's date and hour, so a session's identity should be built here.
SessionIdentity SessionIdentity::of(const SessionInfo& session, std::string serial) {
  SessionIdentity id;
  if (session.size > 0) id.size = session.size;
  id.date = history_date(session.date);
  id.hour = history_hour(session.hour);
  id.serial = trim(serial);
  return id;
}

// Looks for a contradiction rather than proof: a record matches unless a fact known on both sides
// differs. Missing facts therefore lean towards "already downloaded".
bool history_record_matches(const Json& record, const SessionIdentity& session) {
  if (!record.is_object()) return true;
  if (is_legacy_record(record)) {
    // The session cannot have been recorded long after this record was written.
    const auto listed = listed_minutes(session.date, session.hour);
    const auto written = stamp_minutes(record_text(record, keys::kTimestamp));
    // Without both times nothing speaks against the match. With them, a session listed before the
    // record was written matches, and one listed later than the margin after it is a different
    // session under a reused name.
    if (!listed || !written) return true;
    return *listed <= *written + LEGACY_MATCH_MARGIN_HOURS * 60;
  }
  if (auto size = record_size(record); size && session.size && *size != *session.size) return false;
  // The stored date and hour are normalised again here, so a record holding "05/03/2024" still
  // matches a session listed as "5/3/2024".
  if (known_and_differ(history_date(record_text(record, keys::kDate)), session.date)) return false;
  if (known_and_differ(history_hour(record_text(record, keys::kHour)), session.hour)) return false;
  return !known_and_differ(record_text(record, keys::kSerial), session.serial);
}

Json DownloadHistory::read_file() {
  std::error_code ec;
  // A file that isn't there is an ordinary empty history, with nothing to set aside and saves left
  // enabled.
  if (!std::filesystem::exists(file_, ec)) return empty_history();
  auto text = read_file_text(file_);
  Result<Json> parsed = text ? parse_history_text(*text) : Result<Json>(text.failure());
  if (parsed) return std::move(parsed).value();
  // A history we cannot read is kept aside rather than silently replaced by the next save:
  // it is the only record of what was already fetched.
  if (!set_aside_unreadable(file_, parsed.failure().message)) {
    // Setting aside failed, so the unreadable file is still at its path and the next save would
    // overwrite it. save, record and clear each check this flag before writing.
    std::lock_guard lock(mutex_);
    saves_blocked_ = true;
    log_line("store.history_saves_disabled", Tone::plain,
             "History saves are DISABLED for this session to protect existing data.", 0);
  }
  return empty_history();
}

// Replaces the history in memory; the file stays as it was until the next write.
void DownloadHistory::reset(Json history) {
  std::lock_guard lock(mutex_);
  history_ = std::move(history);
}

void DownloadHistory::save() {
  std::lock_guard lock(mutex_);
  if (saves_blocked_) return;
  write_state_file(file_, history_);
}

bool DownloadHistory::holds(const std::string& ip, const std::string& filename,
                            const SessionIdentity& session) const {
  std::lock_guard lock(mutex_);
  const Json* top = find_record(history_, ip, filename);
  if (!top) return false;
  for (const Json* r : records_of_name(*top))
    if (history_record_matches(*r, session)) return true;
  return false;
}

// Stricter than holds(): a matching record without a usable path is passed over for an older one,
// so this can come back empty for a session that holds() reports.
std::optional<std::string> DownloadHistory::saved_path(const std::string& ip,
                                                       const std::string& filename,
                                                       const SessionIdentity& session) const {
  std::lock_guard lock(mutex_);
  const Json* top = find_record(history_, ip, filename);
  if (!top) return std::nullopt;
  for (const Json* r : records_of_name(*top)) {
    if (!r->is_object() || !history_record_matches(*r, session)) continue;
    auto path = r->find(keys::kPath);
    if (path != r->end() && path->is_string()) return path->get<std::string>();
  }
  return std::nullopt;
}

// Puts the session on top of its name's chain and writes the file. Returns the write's result, or
// true when saves are blocked and the record lives in memory alone.
bool DownloadHistory::record(const std::string& ip, const std::string& filename,
                             const SessionIdentity& session,
                             const std::filesystem::path& saved_path,
                             const FiledSession& filed) {
  std::lock_guard lock(mutex_);
  // operator[] creates a missing level as null, and the type check turns that, or a value of the
  // wrong type, into an object before it is indexed.
  Json& downloaded = history_[keys::kDownloaded];
  if (!downloaded.is_object()) downloaded = Json::object();
  Json& by_ip = downloaded[ip];
  if (!by_ip.is_object()) by_ip = Json::object();
  Json fresh = new_record(session, saved_path, filed);
  if (auto it = by_ip.find(filename); it != by_ip.end()) {
    Json newest = std::move(*it);
    Json earlier = Json::array();
    if (newest.is_object()) {
      // The list is detached from the old top record first, so the chain stays one flat list
      // instead of nesting deeper with each download.
      if (auto e = newest.find(keys::kEarlier); e != newest.end() && e->is_array())
        earlier = std::move(*e);
      newest.erase(keys::kEarlier);
    }
    // This session's own older record gives way to the new one, keeping what later layouts
    // added to it; every other session of the name stays, oldest first.
    Json kept = Json::array();
    // With B on top and A in "earlier", recording C gives C with [A, B]; recording A again gives A
    // with [B].
    auto keep_or_merge = [&](Json& r) {
      if (!history_record_matches(r, session)) {
        kept.push_back(std::move(r));
        return;
      }
      if (!r.is_object()) return;
      // The new record's own values win, so path and timestamp are the latest, while keys it lacks
      // are carried over.
      for (auto& [key, value] : r.items())
        if (!fresh.contains(key)) fresh[key] = std::move(value);
    };
    for (auto& r : earlier) keep_or_merge(r);
    // The former top record goes last because it is the newest of the older ones, and
    // records_of_name reads the list from its end.
    keep_or_merge(newest);
    if (!kept.empty()) fresh[keys::kEarlier] = std::move(kept);
  }
  by_ip[filename] = std::move(fresh);
  // Saved under the same lock, so concurrent downloads all reach the file in order.
  if (saves_blocked_) return true;  // said once at start-up
  return write_state_file(file_, history_);
}

// Returns a full copy, so the caller can read it without the lock while downloads go on recording.
Json DownloadHistory::snapshot() const {
  std::lock_guard lock(mutex_);
  return history_;
}

// Memory is emptied even when saves are blocked; the file on disk then keeps its content.
void DownloadHistory::clear() {
  std::lock_guard lock(mutex_);
  history_ = empty_history();
  if (!saves_blocked_) write_state_file(file_, history_);
}

}  // namespace zek
