#pragma once

// Every setting of the configuration file with its key, its default and its check written
// once, here. Readers ask Settings for a typed value and writers hand it one; the stored
// object stays the JSON the file holds, so keys this version does not know (written by a
// newer one, or by hand through `zek-cli config set`) and the order of the keys survive
// every save untouched.
//
// A stored value of the wrong type reads as the default, as if the key were absent.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zek {

// A yes/no setting.
struct FlagSetting {
  std::string_view key;
  bool fallback;
};
// A text setting.
struct TextSetting {
  std::string_view key;
  std::string_view fallback;
};
// A number setting; `whole` says how a fresh file writes the default (5, not 5.0), and
// `refusal` (when set) gives the reason a value cannot be used, or nothing.
struct NumberSetting {
  std::string_view key;
  double fallback;
  bool whole;
  std::optional<std::string> (*refusal)(double) = nullptr;
};
// A list of texts; its readers take the stored JSON (they differ in what they skip).
struct ListSetting {
  std::string_view key;
  std::span<const std::string_view> fallback;
};
// A setting whose value is a structure of its own (records, queues); no default but empty.
struct RecordSetting {
  std::string_view key;
};

// Minutes between auto cycles: the longest a front end accepts (a day). An interval of 0,
// below 0, NaN or infinite would run cycles back to back (or never): gives the refusal
// text, or nothing for a usable number of minutes.
inline constexpr double MAX_AUTO_INTERVAL_MIN = 1440.0;
std::optional<std::string> check_auto_interval(double minutes);
// Addresses a sweep keeps in flight at once: a whole number from 1 to 1024.
inline constexpr double MAX_PROBES_IN_FLIGHT = 1024;
std::optional<std::string> check_probes_in_flight(double count);
// Minutes without a heartbeat after which a team laptop counts as gone: above 0, at most a
// week.
inline constexpr double MAX_TEAM_GONE_AFTER_MIN = 10080.0;
std::optional<std::string> check_team_gone_after(double minutes);

// How downloads are filed below the output folder: championship, round, track and session
// (standard), all in the output folder itself (flat), or the parts the user listed (custom).
enum class SaveMode { standard, flat, custom };
// The stored word of a mode ("standard", "flat", "custom"); any other word reads as standard.
std::string_view save_mode_word(SaveMode mode);
SaveMode save_mode_from_word(std::string_view word);

inline constexpr std::string_view kDefaultSessionPresets[] = {
    "FP1",   "FP2",   "FP3",   "FP4",       "FP5",   "FP6",       "FP7",
    "HAPPY HOUR",     "Q1",    "Q2",        "R1",    "R2",        "Heat1",
    "Heat2", "Heat3", "Pre-Final", "Final", "Superpole", "Test",  "Warmup",
    "Qualifying"};
inline constexpr std::string_view kDefaultSaveCustomParts[] = {"championship", "track",
                                                               "driver"};

struct Settings {
  using Json = nlohmann::ordered_json;

  // Network and scan.
  static constexpr TextSetting subnet{"subnet", "auto"};
  static constexpr TextSetting preferred_interface{"preferred_interface", "auto"};
  // Kept in stored files; sweeps no longer read it (probes_in_flight says how many at once).
  static constexpr NumberSetting scan_threads{"scan_threads", 50, true};
  static constexpr NumberSetting probes_in_flight{"probes_in_flight", 254, true,
                                                  &check_probes_in_flight};
  // Seconds per probe. Its readers fall back on the timings' scan timeout instead.
  static constexpr NumberSetting scan_timeout{"scan_timeout", 1.0, false};
  static constexpr ListSetting known_ips{"known_ips", {}};
  static constexpr ListSetting owned_ips{"owned_ips", {}};
  static constexpr ListSetting cached_device_ips{"cached_device_ips", {}};
  static constexpr FlagSetting enable_udp_discovery{"enable_udp_discovery", true};
  static constexpr FlagSetting enable_mdns_discovery{"enable_mdns_discovery", true};
  static constexpr FlagSetting enable_presence_heartbeat{"enable_presence_heartbeat", true};
  static constexpr NumberSetting presence_interval_s{"presence_interval_s", 5, true};
  static constexpr NumberSetting presence_offline_after_misses{"presence_offline_after_misses",
                                                               3, true};
  // Downloads and the session table.
  static constexpr TextSetting output_dir{"output_dir", "downloads"};
  static constexpr FlagSetting skip_downloaded{"skip_downloaded", true};
  static constexpr FlagSetting skip_recording_dashes{"skip_recording_dashes", true};
  static constexpr FlagSetting hide_empty_sessions{"hide_empty_sessions", true};
  static constexpr FlagSetting hide_downloaded{"hide_downloaded", false};
  static constexpr TextSetting view_mode{"view_mode", "by_driver"};
  // The column a heading click sorts the session table by ("best", "size", "laps"; "time",
  // the default, follows the sort toggle).
  static constexpr TextSetting sort_column{"sort_column", "time"};
  static constexpr NumberSetting auto_interval{"auto_interval", 5, true, &check_auto_interval};
  // The session bar.
  static constexpr TextSetting championship{"championship", ""};
  static constexpr TextSetting round{"round", ""};
  static constexpr TextSetting track{"track", ""};
  static constexpr TextSetting session_name{"session_name", ""};
  static constexpr ListSetting session_presets{"session_presets", kDefaultSessionPresets};
  // The folder layout.
  static constexpr TextSetting save_mode{"save_mode", "standard"};
  static constexpr ListSetting save_custom_parts{"save_custom_parts", kDefaultSaveCustomParts};
  // Devices.
  static constexpr RecordSetting setup_devices{"setup_devices"};
  static constexpr RecordSetting discovered_devices{"discovered_devices"};
  static constexpr RecordSetting cached_device_types{"cached_device_types"};
  static constexpr RecordSetting pending_metadata{"pending_metadata"};
  // The team folder: a folder a folder sync (Syncthing) shares between the team's laptops.
  // When set it is the root of the filed tree in place of the output folder. The laptop id
  // is made once, at random, the first time a team folder is used. None of the three is in
  // a fresh file: nothing changes for a laptop without a team.
  static constexpr TextSetting team_folder{"team_folder", ""};
  static constexpr TextSetting team_laptop_id{"team_laptop_id", ""};
  // The name the team reads for this laptop; empty: the host name.
  static constexpr TextSetting team_laptop_name{"team_laptop_name", ""};
  static constexpr NumberSetting team_gone_after_min{"team_gone_after_min", 30, true,
                                                     &check_team_gone_after};
  // The dashes this laptop took over from a laptop that was gone ({"from", "at", "dashes"}).
  static constexpr RecordSetting team_claims{"team_claims"};
  // Appearance.
  static constexpr TextSetting theme{"theme", "dark"};
  static constexpr TextSetting font_size{"font_size", "medium"};
  // A desktop notification when an auto cycle files sessions or a dash fails or needs a
  // restart.
  static constexpr FlagSetting notifications{"notifications", true};

  // Every default of a fresh configuration, in the order the file lists them. Settings
  // whose readers alone supply the default ("owned_ips", "enable_udp_discovery", ...) are
  // absent, so a fresh file does not grow keys nobody asked for.
  static Json defaults();

  static bool get(const Json& config, const FlagSetting& s);
  static std::string get(const Json& config, const TextSetting& s);
  static double get(const Json& config, const NumberSetting& s);
  // The stored number, or `fallback` (not the setting's default) when absent or not a number.
  static double get(const Json& config, const NumberSetting& s, double fallback);
  // The stored value as it is (null when absent); list readers decide what an item is.
  static Json get(const Json& config, const ListSetting& s);
  static Json get(const Json& config, const RecordSetting& s);
  // Stored text, with empty text read as the default too (how the settings dialog fills
  // its choices).
  static std::string choice(const Json& config, const TextSetting& s);

  // The default as it is stored (5, 1.0, "auto", [...]).
  static Json stored_default(const NumberSetting& s);
  static Json stored_default(const ListSetting& s);

  static void set(Json& config, const FlagSetting& s, bool value);
  static void set(Json& config, const TextSetting& s, std::string value);
  static void set(Json& config, const NumberSetting& s, double value);
  static void set(Json& config, const NumberSetting& s, std::int64_t value);
  static void set(Json& config, const ListSetting& s, const std::vector<std::string>& value);
  static void set(Json& config, const RecordSetting& s, Json value);
  // The stored structure itself, for the rules that edit records in place (null is added
  // when absent, as the rules expect).
  static Json& records(Json& config, const RecordSetting& s);
  static bool has(const Json& config, const RecordSetting& s);

  // Why `value` cannot be stored under `key`, for a known key whose check refuses it;
  // nothing for a usable value and for any key this version does not know.
  static std::optional<std::string> refusal(std::string_view key, const Json& value);
};

}  // namespace zek
