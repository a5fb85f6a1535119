#pragma once

// Where a downloaded session is filed: the folder layout below the output folder and the
// file name that carries driver, vehicle, session label, track, best lap, date and the
// dash's session number. Every piece that comes from a dash or the user goes through the
// sanitiser, so no name can leave the output folder or be invalid on a desktop file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/protocol/records.h"

namespace zek {

// "Round 3" for 3 / Rd3 / R 3 / Round3 / 03; "Round 2-3" for 2-3 / 3-2 / 2,3 / 2 and 3 /
// 2 + 3 (ascending, leading zeros dropped); anything else trimmed and unchanged.
std::string round_folder_name(std::string_view typed);

// "YYMMDD_HHMM" from "D/M/YYYY" and "H:MM[:SS]"; one half alone when only one parses;
// empty when neither does.
std::string mychron_compact_datetime(std::string_view date, std::string_view hour);

// "1m23.456s" for a best lap of 1:23.456, "NoTime" when the session has none.
std::string best_lap_text(const SessionInfo& session);

// The configuration values a destination depends on, read once per path.
struct DestSettings {
  std::string championship;   // trimmed
  std::string round;          // typed value, trimmed
  std::string track;          // override, trimmed
  std::string session_label;  // trimmed
  std::string save_mode = "standard";
  std::vector<std::string> custom_parts;

  // Tolerates missing keys and values of the wrong type.
  static DestSettings from_config(const nlohmann::ordered_json& config);
};

// Folder levels below the output folder, each a safe name.
std::vector<std::string> dest_folders(const DestSettings& settings, const MychronDevice& device,
                                      const SessionInfo& session);
// The file names of a MyChron and of a UNIGO ONE session.
std::string mychron_file_name(const DestSettings& settings, const MychronDevice& device,
                              const SessionInfo& session);
std::string unigo_file_name(const DestSettings& settings, const MychronDevice& device,
                            const SessionInfo& session);

// Output folder, folder levels and file name; touches nothing on disk.
std::filesystem::path build_dest_path(const std::filesystem::path& output_dir,
                                      const DestSettings& settings, const MychronDevice& device,
                                      const SessionInfo& session);

// A session must never replace a file that holds a different session (after a format the
// dash starts numbering again, so a new session can map to an old one's name). Returns dest
// when nothing is there or when what is there is this session's own earlier download
// (recorded_path from the history); otherwise the first free "name (N).suffix". For an
// ".xrz" destination the converted ".xrk" sibling counts as well.
std::filesystem::path avoid_foreign_file(const std::filesystem::path& dest,
                                         const std::optional<std::string>& recorded_path);

}  // namespace zek
