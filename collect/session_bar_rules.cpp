/*
 * Turns the session bar's stored values into a folder preview and log lines, and decides what an
 * edited field or a new preset changes. The JSON config is handed in on each call, and
 * path_field_commit is the one function that writes to it. Typed text goes through trim before it
 * is compared or stored.
 */
#include "collect/session_bar_rules.h"

#include <algorithm>

#include "engine/protocol/records.h"
#include "engine/store/dest_path.h"
#include "engine/store/settings.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// A missing key, a value that is not text and a config that is not an object read as empty, so
// get<std::string> cannot throw here.
std::string stored_text(const Json& config, std::string_view key) {
  if (!config.is_object()) return {};
  auto it = config.find(std::string(key));
  if (it == config.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string session_path_preview(const Json& config) {
  // The same reading of the values as the real destination rules, so the two never differ
  // on what counts as empty.
  DestSettings s = DestSettings::from_config(config);
  std::string round = s.round.empty() ? std::string() : round_folder_name(s.round);
  if (s.championship.empty() && round.empty() && s.track.empty() && s.session_label.empty())
    return {};
  // With only championship "Pro Tour 2026" set, the levels are that name and the track's ellipsis,
  // so the text ends in "…/Pro Tour 2026/…/…".
  std::vector<std::string> levels;
  if (!s.championship.empty()) levels.push_back(s.championship);
  if (!round.empty()) levels.push_back(round);
  // Without a track of its own the folder takes the dash's track name at download time.
  levels.push_back(s.track.empty() ? "\u2026" : s.track);
  if (!s.session_label.empty()) levels.push_back(s.session_label);
  std::string text = "\u2192  saving to  \u2026";
  for (const auto& level : levels) text += "/" + level;
  return text + "/\u2026";
}

bool path_field_commit(Json& config, std::string_view key, std::string_view raw) {
  std::string value = trim(raw);
  // Committing empty text over an absent key stops here, so the config does not gain an empty
  // entry.
  if (stored_text(config, key) == value) return false;
  // Indexing by key throws on an array or a plain value, so such a config is replaced by an empty
  // object first.
  if (!config.is_object()) config = Json::object();
  config[std::string(key)] = value;
  return true;
}

std::string path_field_label(std::string_view key) {
  if (key == "championship") return "Championship";
  if (key == "round") return "Round";
  if (key == "track") return "Track";
  return std::string(key);
}

std::string path_field_log_line(std::string_view key, std::string_view value) {
  return path_field_label(key) + " set to: " + (value.empty() ? "(none)" : std::string(value));
}

std::string session_name_from_choice(std::string_view choice) {
  // Matched before trimming, so the choice must equal the constant exactly.
  if (choice == NO_SESSION_CHOICE) return {};
  return trim(choice);
}

std::string session_log_line(std::string_view name) {
  return "Session set to: " + (name.empty() ? std::string("(none)") : std::string(name));
}

std::vector<std::string> session_presets(const Json& config) {
  std::vector<std::string> out;
  if (!config.is_object()) return out;
  auto it = config.find(Settings::session_presets.key);
  if (it == config.end() || !it->is_array()) return out;
  for (const auto& p : *it)
    if (p.is_string()) out.push_back(p.get<std::string>());
  return out;
}

std::optional<std::string> preset_to_add(const std::vector<std::string>& list,
                                         std::string_view raw) {
  std::string name = trim(raw);
  if (name.empty() || std::find(list.begin(), list.end(), name) != list.end())
    return std::nullopt;
  return name;
}

}  // namespace zek
