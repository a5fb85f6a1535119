#pragma once

// The settings dialog without widgets: its fields as plain values, how they are read from
// the configuration and written back on Save, the custom folder levels and the preview tree
// of the folder layout.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/store/settings.h"

namespace zek {

class MychronDownloader;

// The custom layout's levels in their base order: (key, label).
inline constexpr std::pair<std::string_view, std::string_view> ALL_TOKENS[] = {
    {"championship", "Championship"}, {"round", "Round"}, {"track", "Track"},
    {"session_name", "Session name"}, {"driver", "Driver"}, {"date", "Date"}};

// The preferred interface choices: (key, label).
inline constexpr std::pair<std::string_view, std::string_view> INTERFACE_CHOICES[] = {
    {"auto", "Auto (all interfaces)"}, {"ethernet", "Ethernet only"}, {"wifi", "Wi-Fi only"}};

// The label of a stored interface key; an unknown key shows as the first choice.
std::string_view interface_label(std::string_view key);

// (level key, ticked) in the editor's order: the stored levels first, ticked, in their
// order; then every other level, unticked, in base order. Unknown stored keys are dropped.
using LevelList = std::vector<std::pair<std::string, bool>>;
LevelList custom_levels(const nlohmann::ordered_json& stored);
// Swaps level `index` with its neighbour (step -1 up, +1 down); false past either end.
bool move_level(LevelList& levels, std::size_t index, int step);
std::vector<std::string> ticked_levels(const LevelList& levels);
std::string_view level_label(std::string_view key);

// The folders the preview shows for the typed output folder, the layout and the session
// bar's stored values (standard mode follows them), base first.
std::vector<std::string> preview_folders(std::string_view output_text, SaveMode mode,
                                         const LevelList& levels,
                                         const nlohmann::ordered_json& config);
// The preview tree: one line per folder, then the sample file.
std::string preview_tree_text(const std::vector<std::string>& folders);
inline constexpr std::string_view PREVIEW_FILE_NAME =
    "John Smith_Heat1_Cremona_1m23.456s_260415_1013_1388.xrk";

// "10.0.0.5, , 10.0.0.6 " -> the two addresses; empty text gives an empty list.
std::vector<std::string> split_list(std::string_view text);
// A stored list of texts joined by ", " (anything else gives empty text).
std::string join_list(const nlohmann::ordered_json& stored);

// A number as the field shows it: 5 -> "5", 5.0 -> "5.0", 2.5 -> "2.5".
std::string number_text(const nlohmann::ordered_json& stored);
// The whole text read as a number (blanks around it allowed); nothing otherwise. Whole
// numbers are read by parse_whole_number of the records.
std::optional<double> parse_number(std::string_view text);

// The dialog's fields as the user left them.
struct SettingsForm {
  std::string output_dir;
  // The folder the team's laptops share; empty: none (the output folder is the root).
  std::string team_folder;
  std::string auto_interval;
  bool skip_downloaded = Settings::skip_downloaded.fallback;
  bool hide_empty_sessions = Settings::hide_empty_sessions.fallback;
  SaveMode save_mode = save_mode_from_word(Settings::save_mode.fallback);
  LevelList levels;
  std::string theme{Settings::theme.fallback};
  std::string font_size{Settings::font_size.fallback};
  bool notifications = Settings::notifications.fallback;
  std::string preferred_interface{Settings::preferred_interface.fallback};
  std::string subnet;
  std::string probes_in_flight;
  std::string known_ips;
  std::string owned_ips;
};

// The fields as the stored configuration fills them when the dialog opens.
SettingsForm settings_form_from(const nlohmann::ordered_json& config);
// Restore Defaults: every field back to its default except the custom levels and the team
// folder (the team's shared set-up, not a preference of this laptop).
void restore_default_fields(SettingsForm& form);

struct SettingsSaveNotes {
  bool appearance_changed = false;
  // The typed interval was a number, but not one auto mode accepts: why (the stored
  // interval is kept).
  std::optional<std::string> interval_refusal;
};
// Writes every field but the output folder into the configuration (numbers that do not
// parse leave their keys alone).
SettingsSaveNotes apply_settings_form(nlohmann::ordered_json& config, const SettingsForm& form);
// Save: the output folder and every other field into the engine's configuration under one
// lock, so no reader sees half a form (the caller saves the file).
SettingsSaveNotes store_settings_form(MychronDownloader& engine, const SettingsForm& form);
// The cache's addresses: the remembered, known and owned ones are forgotten (the caller
// saves). True when an owned-address restriction was in force.
bool forget_cached_addresses(MychronDownloader& engine);
// The dialog's "Clean cache": the download history goes (every session reads as new) and so
// do the cached addresses; true when an owned-address restriction went with them. The caller
// saves.
bool clear_download_cache(MychronDownloader& engine);

}  // namespace zek
