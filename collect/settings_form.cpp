/*
 * Carries settings between the JSON config and the editable SettingsForm, and draws the folder
 * preview for the form. settings_form_from fills the form, with numbers and address lists as plain
 * text; apply_settings_form parses that text and writes it back through Settings.
 * store_settings_form runs this inside ConfigEdit::apply and adds the output folder, which
 * apply_settings_form leaves out. Numbers that do not parse or are refused leave the stored value
 * in place.
 */
#include "collect/settings_form.h"
#include "engine/store/config_edit.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "engine/mychron_downloader.h"
#include "engine/protocol/records.h"
#include "engine/support/text.h"

namespace zek {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::string_view kSample[][2] = {
    {"championship", "Rotax Max 2026"}, {"round", "Round 3"},     {"track", "Cremona"},
    {"session_name", "Heat1"},          {"driver", "John Smith"}, {"date", "15-04-2026"}};

std::string sample(std::string_view key) {
  for (const auto& s : kSample)
    if (s[0] == key) return std::string(s[1]);
  return {};
}

bool known_level(std::string_view key) {
  return std::any_of(std::begin(ALL_TOKENS), std::end(ALL_TOKENS),
                     [&](const auto& t) { return t.first == key; });
}

// The value as stored, of whatever type (null when absent): the number fields show a
// stored text as it is.
Json stored_value(const Json& config, std::string_view key) {
  auto it = config.find(key);
  return it == config.end() ? Json() : *it;
}

// A stored 5 shows as "5" and a stored text as itself, even if it is no number. An absent value,
// empty text or another type such as a boolean shows the default.
std::string number_field(const Json& config, const NumberSetting& s) {
  std::string text = number_text(stored_value(config, s.key));
  return text.empty() ? number_text(Settings::stored_default(s)) : text;
}

}  // namespace

std::string_view interface_label(std::string_view key) {
  for (const auto& [k, label] : INTERFACE_CHOICES)
    if (k == key) return label;
  // An unknown key gets the label of the first choice, so that choice must exist.
  return INTERFACE_CHOICES[0].second;
}

// Stored levels come first, ticked and in stored order; the remaining known ones follow unticked
// in ALL_TOKENS order. Unknown keys, repeats and entries that are not text are dropped. With track
// and round known, ["track", "bogus", "track", "round"] starts with track and round ticked. Each
// known level thus appears once, whatever was stored.
LevelList custom_levels(const Json& stored) {
  LevelList out;
  auto has = [&](std::string_view key) {
    return std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first == key; });
  };
  if (stored.is_array()) {
    for (const auto& item : stored) {
      if (!item.is_string()) continue;
      const std::string key = item.get<std::string>();
      if (known_level(key) && !has(key)) out.emplace_back(key, true);
    }
  }
  for (const auto& [key, label] : ALL_TOKENS)
    if (!has(key)) out.emplace_back(std::string(key), false);
  return out;
}

bool move_level(LevelList& levels, std::size_t index, int step) {
  if (index >= levels.size()) return false;
  // Worked out in a signed type, so moving index 0 by -1 gives -1 and is refused instead of
  // wrapping to a huge index.
  const long long to = static_cast<long long>(index) + step;
  if (to < 0 || to >= static_cast<long long>(levels.size())) return false;
  std::swap(levels[index], levels[static_cast<std::size_t>(to)]);
  return true;
}

// List order is kept, and it is the order in which the folders nest.
std::vector<std::string> ticked_levels(const LevelList& levels) {
  std::vector<std::string> out;
  for (const auto& [key, ticked] : levels)
    if (ticked) out.push_back(key);
  return out;
}

std::string_view level_label(std::string_view key) {
  for (const auto& [k, label] : ALL_TOKENS)
    if (k == key) return label;
  return key;
}

std::vector<std::string> preview_folders(std::string_view output_text, SaveMode mode,
                                         const LevelList& levels, const Json& config) {
  // Blank output text previews as "downloads", and trailing separators are dropped, so "data//"
  // shows as "data".
  std::string base = trim(output_text);
  if (base.empty()) base = "downloads";
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  std::vector<std::string> folders{base};
  switch (mode) {
    case SaveMode::flat:
      return folders;
    case SaveMode::custom:
      for (const auto& key : ticked_levels(levels)) folders.push_back(sample(key));
      return folders;
    case SaveMode::standard:
      break;
  }
  // In the standard layout the config decides which levels appear, while the names shown are still
  // the samples. Track is always there; championship, round and session name appear only when set.
  if (!Settings::get(config, Settings::championship).empty())
    folders.push_back(sample("championship"));
  if (!trim(Settings::get(config, Settings::round)).empty()) folders.push_back(sample("round"));
  folders.push_back(sample("track"));
  if (!Settings::get(config, Settings::session_name).empty())
    folders.push_back(sample("session_name"));
  return folders;
}

// Each level is indented three blanks more than its parent. For "downloads" and "Cremona" the
// second line starts with 3 blanks and the file line with 6. At least one folder is expected,
// which preview_folders guarantees by starting with the base.
std::string preview_tree_text(const std::vector<std::string>& folders) {
  std::string text;
  for (std::size_t depth = 0; depth < folders.size(); ++depth) {
    if (depth == 0) {
      text += "\U0001F4C1 " + folders[0];
    } else {
      text += "\n" + std::string(3 * depth, ' ') + "\u2514 \U0001F4C1 " + folders[depth];
    }
  }
  text += "\n" + std::string(3 * folders.size(), ' ') + "\u2514 \U0001F3C1 " +
          std::string(PREVIEW_FILE_NAME);
  return text;
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `<=` lets the loop run once more after a trailing comma, when start equals the size; substr is
  // still valid there and gives an empty item, which is skipped. "a, ,b," therefore yields a and
  // b.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string item = trim(text.substr(start, comma == text.npos ? text.npos : comma - start));
    if (!item.empty()) out.push_back(item);
    if (comma == text.npos) break;
    start = comma + 1;
  }
  return out;
}

// Uses the comma that split_list cuts at, so a list shown in the form reads back the same when its
// items hold no commas or outer blanks.
std::string join_list(const Json& stored) {
  std::string out;
  if (!stored.is_array()) return out;
  for (const auto& item : stored) {
    if (!item.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += item.get<std::string>();
  }
  return out;
}

// Numbers are written as JSON writes them, 5 as "5" and 2.5 as "2.5"; null, booleans, lists and
// objects give empty text.
std::string number_text(const Json& stored) {
  if (stored.is_number_integer() || stored.is_number_unsigned() || stored.is_number_float())
    return stored.dump();
  if (stored.is_string()) return stored.get<std::string>();
  return {};
}

std::optional<double> parse_number(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  // strtod also reads "inf" and "nan": both are numbers here, and the interval rule refuses
  // them afterwards, so the user hears why.
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod stops at the first character it cannot use, so the whole text must have been consumed:
  // "5 min" is refused rather than read as 5.
  if (end != t.c_str() + t.size()) return std::nullopt;
  return v;
}

SettingsForm settings_form_from(const Json& config) {
  SettingsForm f;
  f.output_dir = Settings::choice(config, Settings::output_dir);
  f.team_folder = Settings::get(config, Settings::team_folder);
  f.auto_interval = number_field(config, Settings::auto_interval);
  f.skip_downloaded = Settings::get(config, Settings::skip_downloaded);
  f.hide_empty_sessions = Settings::get(config, Settings::hide_empty_sessions);
  f.save_mode = save_mode_from_word(Settings::choice(config, Settings::save_mode));
  // Read in its raw stored form, since custom_levels does its own type checks and takes null as no
  // ticked levels.
  f.levels = custom_levels(stored_value(config, Settings::save_custom_parts.key));
  // Anything but "light" becomes dark, and below any size but small or large becomes medium, so
  // the form holds only values it can offer.
  f.theme = Settings::choice(config, Settings::theme) == "light" ? "light" : "dark";
  f.font_size = Settings::choice(config, Settings::font_size);
  if (f.font_size != "small" && f.font_size != "large") f.font_size = "medium";
  f.notifications = Settings::get(config, Settings::notifications);
  // Starts from the fallback and takes the stored interface only if it is among the listed
  // choices.
  f.preferred_interface = Settings::preferred_interface.fallback;
  const std::string iface = Settings::get(config, Settings::preferred_interface);
  for (const auto& [key, label] : INTERFACE_CHOICES)
    if (key == iface) f.preferred_interface = iface;
  f.subnet = Settings::choice(config, Settings::subnet);
  f.probes_in_flight = number_field(config, Settings::probes_in_flight);
  f.known_ips = join_list(Settings::get(config, Settings::known_ips));
  f.owned_ips = join_list(Settings::get(config, Settings::owned_ips));
  return f;
}

// Changes the form alone; the config stays as it is until the form is stored. The team folder and
// the ticked levels are left as the user has them.
void restore_default_fields(SettingsForm& f) {
  f.output_dir = Settings::output_dir.fallback;
  f.auto_interval = number_text(Settings::stored_default(Settings::auto_interval));
  f.hide_empty_sessions = Settings::hide_empty_sessions.fallback;
  f.preferred_interface = Settings::preferred_interface.fallback;
  f.subnet = Settings::subnet.fallback;
  f.owned_ips = join_list(Settings::stored_default(Settings::owned_ips));
  f.probes_in_flight = number_text(Settings::stored_default(Settings::probes_in_flight));
  f.known_ips = join_list(Settings::stored_default(Settings::known_ips));
  f.skip_downloaded = Settings::skip_downloaded.fallback;
  f.theme = Settings::theme.fallback;
  f.font_size = Settings::font_size.fallback;
  f.notifications = Settings::notifications.fallback;
  f.save_mode = save_mode_from_word(Settings::save_mode.fallback);
}

SettingsSaveNotes apply_settings_form(Json& config, const SettingsForm& f) {
  SettingsSaveNotes notes;
  // Text that is not a number leaves both the stored interval and the notes untouched. A number
  // that the rule refuses is not stored, and the reason goes back in the notes.
  if (auto minutes = parse_number(f.auto_interval)) {
    notes.interval_refusal = Settings::auto_interval.refusal(*minutes);
    if (!notes.interval_refusal) Settings::set(config, Settings::auto_interval, *minutes);
  }
  Settings::set(config, Settings::preferred_interface, f.preferred_interface);
  Settings::set(config, Settings::subnet, trim(f.subnet));
  // A count the sweep cannot take (below 1, above 1024) leaves the stored one alone.
  if (auto count = parse_whole_number(f.probes_in_flight);
      count && !check_probes_in_flight(static_cast<double>(*count)))
    Settings::set(config, Settings::probes_in_flight, *count);
  Settings::set(config, Settings::known_ips, split_list(f.known_ips));
  Settings::set(config, Settings::owned_ips, split_list(f.owned_ips));
  Settings::set(config, Settings::skip_downloaded, f.skip_downloaded);
  Settings::set(config, Settings::hide_empty_sessions, f.hide_empty_sessions);
  const std::string theme = ascii_lower(f.theme);
  const std::string size = ascii_lower(f.font_size);
  // Has to be compared before the two writes below; after them the stored values would equal the
  // new ones and no change would be reported.
  notes.appearance_changed = theme != Settings::choice(config, Settings::theme) ||
                             size != Settings::choice(config, Settings::font_size);
  Settings::set(config, Settings::theme, theme);
  Settings::set(config, Settings::font_size, size);
  // Written only once it differs from what is stored (absent reads as on), so a save that
  // leaves it alone does not add the key to the file.
  if (f.notifications != Settings::get(config, Settings::notifications))
    Settings::set(config, Settings::notifications, f.notifications);
  Settings::set(config, Settings::save_mode, std::string(save_mode_word(f.save_mode)));
  // Stored whatever the save mode, so switching to another layout and back does not lose the
  // chosen levels.
  Settings::set(config, Settings::save_custom_parts, ticked_levels(f.levels));
  // Stored only once a team folder was ever set: a laptop without a team keeps its file.
  if (!trim(f.team_folder).empty() || config.contains(Settings::team_folder.key))
    Settings::set(config, Settings::team_folder, trim(f.team_folder));
  return notes;
}

SettingsSaveNotes store_settings_form(MychronDownloader& engine, const SettingsForm& f) {
  return ConfigEdit::apply(engine, [&](Json& config) {
    // Written in the same edit as the rest of the form, whose notes become the return value.
    Settings::set(config, Settings::output_dir, f.output_dir);
    return apply_settings_form(config, f);
  });
}

bool forget_cached_addresses(MychronDownloader& engine) {
  return ConfigEdit::apply(engine, [](Json& config) {
    // Read before the lists are emptied, because the result tells whether there were any owned
    // addresses to forget.
    const Json owned = Settings::get(config, Settings::owned_ips);
    Settings::set(config, Settings::cached_device_ips, {});
    Settings::set(config, Settings::known_ips, {});
    Settings::set(config, Settings::owned_ips, {});
    return owned.is_array() && !owned.empty();
  });
}

bool clear_download_cache(MychronDownloader& engine) {
  // The history is cleared separately from the config edit; the result speaks only of the owned
  // addresses.
  engine.clear_history();
  return forget_cached_addresses(engine);
}

}  // namespace zek
