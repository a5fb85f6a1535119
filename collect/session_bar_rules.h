#pragma once

// The session bar's rules, free of widgets: the preview of the folder levels that the bar's
// values produce, committing one path field, the log lines they give and the preset list the
// selector offers. Each depends on nothing but its inputs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zek {

// The selector's first choice; it stands for "no session name" and is never stored.
inline constexpr std::string_view NO_SESSION_CHOICE = "\u2014 None \u2014";

// The folder fields of the bar, in the order they are shown.
inline constexpr std::string_view PATH_FIELD_KEYS[] = {"championship", "round", "track"};

// "→  saving to  …/Pro Tour 2026/Round 3/…/Heat1/…", or empty when championship, round,
// track and session name are all empty. Always the standard layout's levels: the preview
// tells the user what their typing means, not which layout mode is set.
std::string session_path_preview(const nlohmann::ordered_json& config);

// Stores the trimmed text under `key`; true when the stored value changed (an absent or
// non-text value counts as empty).
bool path_field_commit(nlohmann::ordered_json& config, std::string_view key,
                       std::string_view raw);

// "Championship", "Round", "Track" for the log lines; the key itself for anything else.
std::string path_field_label(std::string_view key);

// "{label} set to: {value}", with "(none)" for an empty value.
std::string path_field_log_line(std::string_view key, std::string_view value);

// The session name a selector choice stands for: empty for NO_SESSION_CHOICE, else trimmed.
std::string session_name_from_choice(std::string_view choice);

// "Session set to: {name}", with "(none)" for an empty name.
std::string session_log_line(std::string_view name);

// The stored presets (text entries of "session_presets", in order).
std::vector<std::string> session_presets(const nlohmann::ordered_json& config);

// What the presets dialog's "Add" appends: the trimmed text, unless it is empty or the list
// already holds exactly that text (letter case matters).
std::optional<std::string> preset_to_add(const std::vector<std::string>& list,
                                         std::string_view raw);

}  // namespace zek
