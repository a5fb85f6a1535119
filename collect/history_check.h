#pragma once

// The download history against the disk: sessions the history says were filed whose file is
// gone (deleted or moved by hand; the history alone would keep them from ever coming back),
// and session files in the output tree that no history entry points at.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zek {

struct MissingSession {
  std::string ip;
  std::string filename;
  std::string path;               // where the history says it was filed
  nlohmann::ordered_json record;  // the history record: which session of that name it was
};

struct HistoryCheck {
  std::vector<MissingSession> missing;
  std::vector<std::filesystem::path> untracked;  // .xrk / .xrz files no entry points at
};

// Reads only: the history as the engine keeps it ({"downloaded": {ip: {file: {"path", ...,
// "earlier": [older records of the name]}}}}) and the files under `output_root` (absent root:
// nothing untracked). Both lists sorted; the records of one name newest first.
HistoryCheck check_history(const nlohmann::ordered_json& history,
                           const std::filesystem::path& output_root);

class MychronDownloader;
struct SessionInfo;

// The engine's download history as it keeps it (a copy), and the root of the tree sessions
// are filed in (the team folder when one is set, else the output folder).
nlohmann::ordered_json download_history(const MychronDownloader& engine);
std::filesystem::path output_root(const MychronDownloader& engine);

// True when the engine's history holds this session of the dash (it reads "downloaded").
bool session_downloaded(const MychronDownloader& engine, const std::string& ip,
                        const SessionInfo& session);

// True when the dash's listed session is the very one the missing record describes: a dash
// may list another session under the same name (after a format, or another dash at the
// address).
bool is_missing_session(const MychronDownloader& engine, const MissingSession& missing,
                        const SessionInfo& listed);

}  // namespace zek
