/*
 * Reads and writes typed settings on a JSON object that the caller owns, with key and default
 * taken from a setting descriptor. Reads share one lookup helper; flags, texts and numbers fall
 * back when the key is absent or the stored type does not fit, while lists and records come back
 * as stored. Neither get nor set applies a limit: a caller asks refusal first, which passes the
 * number to the check attached to its descriptor. Nothing here keeps state between calls.
 */
#include "engine/store/settings.h"

#include <cmath>
#include <cstdio>

namespace zek {

using Json = nlohmann::ordered_json;

namespace {

// Null stands both for a missing key and for a config that is not an object, so the getters treat
// the two alike. The pointer leads into `config` and holds only until that object is changed or
// destroyed.
const Json* stored(const Json& config, std::string_view key) {
  if (!config.is_object()) return nullptr;
  auto it = config.find(key);
  return it == config.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> check_auto_interval(double minutes) {
  // 0.5 and 1440 pass; 0, -5, NaN and infinity get the text below. That text spells the limit out,
  // so it has to change together with MAX_AUTO_INTERVAL_MIN.
  if (std::isfinite(minutes) && minutes > 0 && minutes <= MAX_AUTO_INTERVAL_MIN) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", minutes);
  return std::string("The auto interval must be a number of minutes above 0 and at most ") +
         "1440 (a day), not " + buf + ".";
}

std::optional<std::string> check_probes_in_flight(double count) {
  // The count arrives as a double, so wholeness is tested against its floor: 254 passes, 254.5
  // differs from 254 and is refused, as are 0 and 1025.
  if (std::isfinite(count) && count >= 1 && count <= MAX_PROBES_IN_FLIGHT &&
      count == std::floor(count))
    return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", count);
  return std::string("probes_in_flight must be a whole number from 1 to 1024, not ") + buf + ".";
}

std::optional<std::string> check_team_gone_after(double minutes) {
  if (std::isfinite(minutes) && minutes > 0 && minutes <= MAX_TEAM_GONE_AFTER_MIN)
    return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", minutes);
  return std::string("team_gone_after_min must be a number of minutes above 0 and at most ") +
         "10080 (a week), not " + buf + ".";
}

// ordered_json keeps insertion order, so the sequence of calls below is the sequence of keys in a
// fresh file; moving a line moves its key.
Json Settings::defaults() {
  Json c = Json::object();
  auto text = [&](const TextSetting& s) { c[std::string(s.key)] = std::string(s.fallback); };
  auto flag = [&](const FlagSetting& s) { c[std::string(s.key)] = s.fallback; };
  auto number = [&](const NumberSetting& s) { c[std::string(s.key)] = stored_default(s); };
  auto list = [&](const ListSetting& s) { c[std::string(s.key)] = stored_default(s); };
  auto records = [&](const RecordSetting& s) { c[std::string(s.key)] = Json::array(); };
  text(subnet);
  text(preferred_interface);
  text(output_dir);
  number(scan_threads);
  number(scan_timeout);
  flag(skip_downloaded);
  flag(skip_recording_dashes);
  flag(hide_empty_sessions);
  list(known_ips);
  flag(enable_mdns_discovery);
  flag(enable_presence_heartbeat);
  number(presence_interval_s);
  number(presence_offline_after_misses);
  number(auto_interval);
  text(championship);
  text(round);
  text(track);
  text(session_name);
  list(session_presets);
  text(save_mode);
  list(save_custom_parts);
  records(setup_devices);
  records(discovered_devices);
  text(theme);
  text(font_size);
  return c;
}

bool Settings::get(const Json& config, const FlagSetting& s) {
  const Json* v = stored(config, s.key);
  return v && v->is_boolean() ? v->get<bool>() : s.fallback;
}

std::string Settings::get(const Json& config, const TextSetting& s) {
  const Json* v = stored(config, s.key);
  return v && v->is_string() ? v->get<std::string>() : std::string(s.fallback);
}

double Settings::get(const Json& config, const NumberSetting& s) {
  return get(config, s, s.fallback);
}

// A stored true or "5" is not a JSON number and yields `fallback`; 5 and 5.0 both come back as
// 5.0.
double Settings::get(const Json& config, const NumberSetting& s, double fallback) {
  const Json* v = stored(config, s.key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

// The descriptor's own list is not consulted when the key is absent; stored_default is the way to
// that one.
Json Settings::get(const Json& config, const ListSetting& s) {
  const Json* v = stored(config, s.key);
  return v ? *v : Json();
}

Json Settings::get(const Json& config, const RecordSetting& s) {
  const Json* v = stored(config, s.key);
  return v ? *v : Json();
}

std::string Settings::choice(const Json& config, const TextSetting& s) {
  std::string v = get(config, s);
  return v.empty() ? std::string(s.fallback) : v;
}

// The JSON library writes an int64 as 5 and a double as 5.0, so the cast decides how the default
// looks in the file.
Json Settings::stored_default(const NumberSetting& s) {
  if (s.whole) return Json(static_cast<std::int64_t>(s.fallback));
  return Json(s.fallback);
}

Json Settings::stored_default(const ListSetting& s) {
  Json out = Json::array();
  for (auto item : s.fallback) out.push_back(std::string(item));
  return out;
}

void Settings::set(Json& config, const FlagSetting& s, bool value) {
  config[std::string(s.key)] = value;
}
void Settings::set(Json& config, const TextSetting& s, std::string value) {
  config[std::string(s.key)] = std::move(value);
}
void Settings::set(Json& config, const NumberSetting& s, double value) {
  config[std::string(s.key)] = value;
}
void Settings::set(Json& config, const NumberSetting& s, std::int64_t value) {
  config[std::string(s.key)] = value;
}
void Settings::set(Json& config, const ListSetting& s, const std::vector<std::string>& value) {
  config[std::string(s.key)] = value;
}
void Settings::set(Json& config, const RecordSetting& s, Json value) {
  config[std::string(s.key)] = std::move(value);
}

// Indexing inserts a missing key, so a caller that must not grow the config asks has beforehand,
// as set_setup_device does.
Json& Settings::records(Json& config, const RecordSetting& s) {
  return config[std::string(s.key)];
}

bool Settings::has(const Json& config, const RecordSetting& s) {
  return config.is_object() && config.contains(s.key);
}

std::string_view save_mode_word(SaveMode mode) {
  switch (mode) {
    case SaveMode::standard: return "standard";
    case SaveMode::flat: return "flat";
    case SaveMode::custom: return "custom";
  }
  return "standard";
}

SaveMode save_mode_from_word(std::string_view word) {
  // "standard" needs no match because the final return covers it along with unknown words. A new
  // mode belongs in this list too, or its stored word would read as standard.
  for (SaveMode m : {SaveMode::flat, SaveMode::custom})
    if (word == save_mode_word(m)) return m;
  return SaveMode::standard;
}

std::optional<std::string> Settings::refusal(std::string_view key, const Json& value) {
  for (const NumberSetting* s : {&scan_threads, &probes_in_flight, &scan_timeout, &presence_interval_s,
                                 &presence_offline_after_misses, &auto_interval,
                                 &team_gone_after_min}) {
    // A setting without a check, such as scan_threads, falls through to nothing, and so does a
    // value that is not a number. A new number setting's check takes effect here only once the
    // setting is in the list above.
    if (s->key == key && s->refusal && value.is_number()) return s->refusal(value.get<double>());
  }
  return std::nullopt;
}

}  // namespace zek
