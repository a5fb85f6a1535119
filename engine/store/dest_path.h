#pragma once

// Where a downloaded session is filed: the folder layout below the output folder and the
// file name that carries driver, vehicle, session label, track, best lap, date and the
// dash's session number. Every piece that comes from a dash or the user goes through the
// sanitiser, so no name can leave the output folder or be invalid on a desktop file system.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/protocol/records.h"
#include "engine/store/names.h"
#include "engine/store/settings.h"

namespace zek {

// "Round 3" for 3 / Rd3 / R 3 / Round3 / 03; "Round 2-3" for 2-3 / 3-2 / 2,3 / 2 and 3 /
// 2 + 3 (ascending, leading zeros dropped); anything else trimmed and unchanged.
std::string round_folder_name(std::string_view typed);

// "YYMMDD_HHMM" from "D/M/YYYY" and "H:MM[:SS]"; one half alone when only one parses;
// empty when neither does.
std::string mychron_compact_datetime(std::string_view date, std::string_view hour);

// "1m23.456s" for a best lap of 1:23.456, "NoTime" when the session has none.
std::string best_lap_text(const SessionInfo& session);

// The driver and the vehicle a session is filed under: the session's own, else the device's
// (its driver name, its vehicle setting), else "Unknown" for the driver and empty for the
// vehicle.
std::string filed_driver(const MychronDevice& device, const SessionInfo& session);
std::string filed_vehicle(const MychronDevice& device, const SessionInfo& session);

// The configuration values a destination depends on, read once per path.
struct DestSettings {
  std::string championship;   // trimmed
  std::string round;          // typed value, trimmed
  std::string track;          // override, trimmed
  std::string session_label;  // trimmed
  SaveMode save_mode = SaveMode::standard;
  std::vector<std::string> custom_parts;

  // Tolerates missing keys and values of the wrong type.
  static DestSettings from_config(const nlohmann::ordered_json& config);
};

// Folder levels below the output folder, each a safe name.
std::vector<std::string> dest_folders(const DestSettings& settings, const MychronDevice& device,
                                      const SessionInfo& session);
// Writers put a temporary sibling beside the final name (the download's and the
// conversion's ".part", the relabel's ".tmp"), and a name already taken gets a " (N)"
// counter: a file name of ours leaves room for both within the 255 bytes file systems allow.
inline constexpr std::size_t LONGEST_TEMP_SUFFIX = 5;  // ".part"
inline constexpr std::size_t LONGEST_COUNTER = 8;      // " (10000)"
inline constexpr std::size_t MAX_DEST_NAME_BYTES =
    MAX_NAME_BYTES - LONGEST_TEMP_SUFFIX - LONGEST_COUNTER;

// The suffixes of filed sessions: a dash's ".xrz" (converted to ".xrk" beside it) and a lap
// timer's ".uni". A filed name always ends in its kind's, whatever the device listed: a unit
// listing "..._Ann.bat" must not plant a program in the output folder.
inline constexpr std::string_view DASH_SESSION_SUFFIX = ".xrz";
inline constexpr std::string_view DASH_CONVERTED_SUFFIX = ".xrk";
inline constexpr std::string_view LAP_TIMER_SESSION_SUFFIX = ".uni";
// The path ends in one of those suffixes (in any letter case): the only files "open" hands to
// the desktop's default application.
bool is_filed_session_name(const std::filesystem::path& path);

// The file names of a MyChron and of a UNIGO ONE session, within MAX_DEST_NAME_BYTES. A name
// that would be longer loses bytes from its free texts (driver, vehicle, session label,
// track, and the device's file name where it stands in for a number or a date), the longest
// first; the best lap, the date and time, the session number and the suffix stay whole.
// `shortened`, when given, says whether anything was cut.
std::string mychron_file_name(const DestSettings& settings, const MychronDevice& device,
                              const SessionInfo& session, bool* shortened = nullptr);
std::string unigo_file_name(const DestSettings& settings, const MychronDevice& device,
                            const SessionInfo& session, bool* shortened = nullptr);

// Output folder, folder levels and file name; touches nothing on disk.
std::filesystem::path build_dest_path(const std::filesystem::path& output_dir,
                                      const DestSettings& settings, const MychronDevice& device,
                                      const SessionInfo& session, bool* shortened = nullptr);

// Counters tried before a name counts as unavailable: " (2)" ... " (10000)".
inline constexpr int MAX_DEST_COUNTER = 10000;

// Raised when every counter of a name is taken: the download fails rather than write over a
// file or another download's name.
class NoFreeDestName : public std::runtime_error {
 public:
  explicit NoFreeDestName(const std::filesystem::path& dest);
};

// Whether two destination names are one file here: on Windows and macOS the file systems
// ignore letter case, so "Ann.xrz" and "ann.xrz" are one file and one claim.
#if defined(_WIN32) || defined(__APPLE__)
inline constexpr bool DEST_NAMES_FOLD_CASE = true;
#else
inline constexpr bool DEST_NAMES_FOLD_CASE = false;
#endif
// The key a claim of `dest` is kept under: absolute, normalised, and case-folded when
// fold_case.
std::filesystem::path dest_claim_key(const std::filesystem::path& dest,
                                     bool fold_case = DEST_NAMES_FOLD_CASE);

// A session must never replace a file that holds a different session (after a format the
// dash starts numbering again, so a new session can map to an old one's name). Returns dest
// when nothing is there or when what is there is this session's own earlier download
// (recorded_path from the history); otherwise the first free "name (N).suffix". For an
// ".xrz" destination the converted ".xrk" sibling counts as well. A proposal only: when every
// counter is taken it is dest itself, and the download's DestClaim then fails.
std::filesystem::path avoid_foreign_file(const std::filesystem::path& dest,
                                         const std::optional<std::string>& recorded_path);

// The same choice for a download about to write: a name another download in flight has
// claimed counts as taken even when nothing is on disk yet, and even when it is this
// session's own earlier file. When dest itself is unavailable the counter restarts from
// dest's name without its " (N)", so a taken "name (2)" goes on to "name (3)". Raises
// NoFreeDestName when every counter up to MAX_DEST_COUNTER is taken.
std::filesystem::path avoid_taken_file(const std::filesystem::path& dest,
                                       const std::optional<std::string>& recorded_path,
                                       const std::function<bool(const std::filesystem::path&)>& claimed);

// A destination reserved for one download in flight, for as long as this object lives:
// dest itself when no other download of this process holds it and nothing foreign is on
// disk there, else the next free "name (N)". Choosing and reserving happen under one lock,
// so two downloads never both take a name as free. Two dashes set up alike give their
// sessions the same names; two downloads writing one name at once would lose a session.
// Raises NoFreeDestName when no name is left.
class DestClaim {
 public:
  // `own`: a claim the same download already holds, whose name counts as free here (a lap
  // timer's final name, chosen once its best lap is known, may be the name it staged under).
  DestClaim(const std::filesystem::path& dest, const std::optional<std::string>& recorded_path,
            const DestClaim* own = nullptr);
  ~DestClaim();
  DestClaim(const DestClaim&) = delete;
  DestClaim& operator=(const DestClaim&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zek
