#pragma once

// The download history: address -> session file -> saved path and time, with what identifies
// the session on the dash. One lock guards the object and also serialises its saves, so
// concurrent downloads reach the file in order. A file that could not be read is set aside and
// blocks every save of the run.
//
// A dash names its sessions a_0001.xrz, a_0002.xrz, ... and starts again after a format, and
// every dash uses the same names; two dashes may also swap addresses. So a name at an address
// is not a session: each record keeps the session's listed size, its recorded date and hour
// and the dash's serial (when a discovery reply gave one), and a listed session is "downloaded"
// only when a record of its address and name matches it. Every session that ever used a name
// at an address is kept: the newest record stays at downloaded[address][name] (where earlier
// versions of the program read its "path"), older ones in its "earlier" list.
//
// Needs only the file's path; the engine owns one and keeps the operation names around it.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/protocol/records.h"

namespace zek {

// What tells one session from another that used the same file name at the same address. An
// empty (or absent) field is unknown and never counts against a match.
struct SessionIdentity {
  std::optional<std::int64_t> size;  // as listed; absent when the listing gave none (0)
  std::string date;                  // normalised by history_date()
  std::string hour;                  // normalised by history_hour()
  std::string serial;                // the dash's serial from its discovery reply

  static SessionIdentity of(const SessionInfo& session, std::string serial = {});
};

// "1/6/2024" for "01/06/2024" (leading zeros of every number dropped, separators kept), so a
// dash or a lap timer that pads differently from one listing to the next is still one date.
std::string history_date(std::string_view date);
// "09:05" for "9:05", "09:05" and "09:05:00": hours and minutes, zero-padded. Text that is not
// a time is kept trimmed.
std::string history_hour(std::string_view hour);

// The keys of one history record. Later layouts add keys of their own to a record; readers
// skip the keys they do not know and every save keeps them.
namespace history_keys {
inline constexpr const char* kDownloaded = "downloaded";
inline constexpr const char* kPath = "path";
inline constexpr const char* kTimestamp = "timestamp";
inline constexpr const char* kSize = "size";
inline constexpr const char* kDate = "date";
inline constexpr const char* kHour = "hour";
inline constexpr const char* kSerial = "serial";
inline constexpr const char* kEarlier = "earlier";
// What a filed session was, so the day sheet can be rebuilt from the history alone.
inline constexpr const char* kDriver = "driver";
inline constexpr const char* kVehicle = "vehicle";
inline constexpr const char* kTrack = "track";
inline constexpr const char* kKind = "kind";
inline constexpr const char* kLaps = "laps";
inline constexpr const char* kBestMs = "best_ms";
inline constexpr const char* kChampionship = "championship";
inline constexpr const char* kRound = "round";
inline constexpr const char* kSessionLabel = "session_label";
}  // namespace history_keys

// What a filed session was: who drove what where and how it went (from the dash), and the
// championship, round and session label the session bar filed it under. A record of an
// earlier version has none of it; a field it lacks reads as absent.
struct FiledSession {
  std::optional<std::string> driver;
  std::optional<std::string> vehicle;
  std::optional<std::string> track;
  std::optional<std::string> kind;  // the family's stored word ("mychron", "unigo")
  std::optional<std::int64_t> laps;
  std::optional<std::int64_t> best_ms;  // absent as well when the session had no best lap
  std::optional<std::string> championship;
  std::optional<std::string> round;
  std::optional<std::string> session_label;

  // Reads the fields of one stored record; texts and numbers of the wrong type read as absent.
  static FiledSession of_record(const nlohmann::ordered_json& record);
  // Sets the fields it holds on a record, leaving every other key as it is.
  void write_to(nlohmann::ordered_json& record) const;
};

// A record written by an earlier version (none of size, date, hour, serial) cannot be a session
// recorded this long after the record's own download time: the session did not exist yet. The
// margin covers a dash clock that drifts or keeps another time zone.
inline constexpr int LEGACY_MATCH_MARGIN_HOURS = 12;

// Whether one stored record (any JSON value: the newest record or an element of its
// "earlier" list) is the session with this identity. A record that is not an object is an odd
// legacy record and matches by name alone.
bool history_record_matches(const nlohmann::ordered_json& record, const SessionIdentity& session);

class DownloadHistory {
 public:
  using Json = nlohmann::ordered_json;

  explicit DownloadHistory(std::filesystem::path file) : file_(std::move(file)) {}
  DownloadHistory(const DownloadHistory&) = delete;
  DownloadHistory& operator=(const DownloadHistory&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Reads the file; an empty history when there is none or it cannot be read (then it is
  // set aside and saves are blocked).
  Json read_file();
  void reset(Json history);
  void save();

  // A record of this address and name matches the session.
  bool holds(const std::string& ip, const std::string& filename,
             const SessionIdentity& session) const;
  // The saved path of the record that matches the session; never another session's path.
  std::optional<std::string> saved_path(const std::string& ip, const std::string& filename,
                                        const SessionIdentity& session) const;
  // Records the session with its saved path, its identity and the current time, and saves. A
  // record of the same session is replaced; the records of other sessions of that name are
  // kept in the "earlier" list. False when the file could not be written (the record stays in
  // memory).
  bool record(const std::string& ip, const std::string& filename, const SessionIdentity& session,
              const std::filesystem::path& saved_path, const FiledSession& filed = {});
  Json snapshot() const;
  // Empties the history and saves it.
  void clear();

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  Json history_;
  bool saves_blocked_ = false;  // guarded by mutex_
};

}  // namespace zek
