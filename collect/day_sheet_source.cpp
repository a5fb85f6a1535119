/*
 * Brings sessions from two places into one shape, SheetSession. Filed sessions come out of the
 * history JSON, and listed sessions the engine does not report as downloaded are appended after
 * them, filled from the listing and the session bar's current settings. Two more functions take
 * the finished sessions: one derives an export folder from what they have in common, the other
 * goes back to a filed file for its lap times. None of them keeps state between calls.
 */
#include "collect/day_sheet_source.h"

#include <system_error>

#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"
#include "engine/store/download_history.h"
#include "engine/store/names.h"
#include "unigo/uni_records.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;
namespace keys = history_keys;

// A missing key and a value that is not a string both give empty text, so an odd record costs one
// cell instead of an exception from get.
std::string sheet_record_text(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One stored record, when it was written with what the sheet shows.
std::optional<SheetSession> sheet_session_of_record(const std::string& ip, const std::string& name,
                                                    const Json& record) {
  if (!record.is_object()) return std::nullopt;
  const FiledSession filed = FiledSession::of_record(record);
  // Kind and driver are required. The other fields fall back to empty text or 0 laps, while
  // best_ms is passed on as it is, so a missing time never turns into a lap of 0 ms.
  if (!filed.kind || !filed.driver) return std::nullopt;
  SheetSession s;
  s.ip = ip;
  s.filename = name;
  s.date = sheet_record_text(record, keys::kDate);
  s.hour = sheet_record_text(record, keys::kHour);
  s.kind = device_kind_from(*filed.kind);
  s.driver = *filed.driver;
  s.vehicle = filed.vehicle.value_or(std::string());
  s.track = filed.track.value_or(std::string());
  s.laps = filed.laps.value_or(0);
  s.best_ms = filed.best_ms;
  s.championship = filed.championship.value_or(std::string());
  s.round = filed.round.value_or(std::string());
  s.session_label = filed.session_label.value_or(std::string());
  s.path = sheet_record_text(record, keys::kPath);
  return s;
}

}  // namespace

std::vector<SheetSession> sheet_sessions_of_history(const Json& history) {
  std::vector<SheetSession> out;
  if (!history.is_object()) return out;
  auto downloaded = history.find(keys::kDownloaded);
  if (downloaded == history.end() || !downloaded->is_object()) return out;
  for (const auto& [ip, names] : downloaded->items()) {
    if (!names.is_object()) continue;
    for (const auto& [name, top] : names.items()) {
      // The top record is tried before its own type check because the helper turns down anything
      // that is not an object. A top record that is left out for want of a driver still has its
      // "earlier" list read.
      if (auto s = sheet_session_of_record(ip, name, top)) out.push_back(std::move(*s));
      if (!top.is_object()) continue;
      auto earlier = top.find(keys::kEarlier);
      if (earlier == top.end() || !earlier->is_array()) continue;
      for (const Json& r : *earlier)
        if (auto s = sheet_session_of_record(ip, name, r)) out.push_back(std::move(*s));
    }
  }
  return out;
}

// Leaves path unset, since the session has no filed file yet; sheet_lap_times answers such a
// session with an empty list.
SheetSession sheet_session_of_listing(const SessionEntry& entry, const SheetBar& bar) {
  const SessionInfo& info = entry.session;
  SheetSession s;
  s.ip = entry.device.ip;
  s.filename = info.filename;
  s.date = info.date;
  s.hour = info.hour;
  s.kind = info.kind;
  s.driver = filed_driver(entry.device, info);
  s.vehicle = filed_vehicle(entry.device, info);
  s.track = bar.track.empty() ? trim(info.track) : bar.track;
  s.laps = info.num_laps;
  // The listing gives the best time as text: "61234" becomes 61234, while "0" or text that is no
  // whole number leaves best_ms as it was.
  if (auto ms = parse_whole_number(info.best_time); ms && *ms > 0) s.best_ms = *ms;
  s.championship = bar.championship;
  s.round = bar.round;
  s.session_label = bar.session_label;
  return s;
}

std::vector<SheetSession> day_sheet_sessions(const MychronDownloader& engine,
                                             const SessionMap& model) {
  std::vector<SheetSession> out = sheet_sessions_of_history(engine.history_snapshot());
  if (model.empty()) return out;
  // The bar's settings are copied out in one with_config call, so all listed sessions of this
  // sheet get the same championship and round.
  const DestSettings dest =
      engine.with_config([](const Json& c) { return DestSettings::from_config(c); });
  const SheetBar bar{dest.championship, dest.round, dest.track, dest.session_label};
  for (const auto& [key, entry] : model) {
    if (engine.was_downloaded(entry.device.ip, entry.session)) continue;  // filed: the history's
    out.push_back(sheet_session_of_listing(entry, bar));
  }
  return out;
}

std::filesystem::path day_sheet_export_folder(const MychronDownloader& engine,
                                              const DaySheet& sheet) {
  const std::filesystem::path root = engine.output_dir();
  if (sheet.sessions.empty()) return root;
  const std::string championship = trim(sheet.sessions.front().championship);
  // Rounds are compared by their folder name, so two spellings that lead to the same folder count
  // as one round.
  const std::string round = round_folder_name(trim(sheet.sessions.front().round));
  for (const SheetSession& s : sheet.sessions)
    if (trim(s.championship) != championship || round_folder_name(trim(s.round)) != round)
      return root;
  std::filesystem::path folder = root;
  // An empty level is skipped: with a round but no championship the round's folder is looked for
  // directly under the output folder.
  for (const std::string& level : {championship, round})
    if (!level.empty()) folder /= path_from_utf8(safe_folder_name(sanitize_name(level)));
  std::error_code ec;
  // Only looks and creates nothing. With the error_code a failed check counts as "not there" and
  // gives the output folder instead of throwing.
  return std::filesystem::is_directory(folder, ec) ? folder : root;
}

std::vector<int> sheet_lap_times(const SheetSession& session) {
  if (session.kind != DeviceKind::unigo || session.path.empty()) return {};
  const std::filesystem::path file = path_from_utf8(session.path);
  std::error_code ec;
  // A filed file may have been moved or deleted since; the error_code form turns that into an
  // empty list rather than an exception.
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  return unigo::parse_uni_lap_times_file(file);
}

}  // namespace zek
