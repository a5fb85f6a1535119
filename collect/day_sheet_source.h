#pragma once

// Where the day sheet's sessions come from: the download history (every filed session, older
// ones of a reused name included) and this run's listings (sessions not downloaded yet, as the
// session bar would file them now), and a lap timer's lap times from its filed file.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/day_sheet.h"
#include "collect/session_model.h"

namespace zek {

class MychronDownloader;

// The filed sessions of a history ({"downloaded": {ip: {name: record with "earlier"}}}).
// Records of earlier versions kept only where and when a file went and name no driver; they
// are left out.
std::vector<SheetSession> sheet_sessions_of_history(const nlohmann::ordered_json& history);

// What the session bar files a session under.
struct SheetBar {
  std::string championship;
  std::string round;
  std::string track;  // the override; empty: the session's own
  std::string session_label;
};
SheetSession sheet_session_of_listing(const SessionEntry& entry, const SheetBar& bar);

// The history's sessions, then the listed sessions of the model the history does not hold.
std::vector<SheetSession> day_sheet_sessions(const MychronDownloader& engine,
                                             const SessionMap& model);

// Where "Export day sheet…" proposes to write: the round's folder (output folder, championship,
// round, as the standard layout files them) when the sheet's sessions are all of one
// championship and round and that folder exists; else the output folder.
std::filesystem::path day_sheet_export_folder(const MychronDownloader& engine,
                                              const DaySheet& sheet);

// The valid lap times (ms, in the order driven) of a lap timer's filed session, read from its
// file by the best lap's rule; empty for a dash's session, a session not filed or a file that
// cannot be read. At most unigo::UNI_LAP_TIMES_MAX.
std::vector<int> sheet_lap_times(const SheetSession& session);

}  // namespace zek
