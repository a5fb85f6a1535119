/*
 * Turns stored text into configuration and history objects, and such objects back into text,
 * without touching a file. A configuration starts as the defaults, takes the stored keys on top,
 * has its old inventory converted and only then loses the obsolete keys, since the conversion
 * reads two of them. Parse errors and wrong top-level shapes come back as a reason in words, which
 * leaves the caller to decide what happens to the file.
 */
#include "engine/store/config_rules.h"

#include <set>

#include "engine/store/names.h"
#include "engine/store/settings.h"
#include "engine/store/setup_device.h"
#include "platform/json_bounded.h"

namespace zek {

using Json = nlohmann::ordered_json;

Json default_config() { return Settings::defaults(); }

void migrate_old_inventory(Json& config) {
  const Json setup = Settings::get(config, Settings::setup_devices);
  // Null, an empty array and an empty object count as no setup. Any other value, even one of the
  // wrong type, stops the migration so that it is not replaced.
  bool no_setup = setup.is_null() || ((setup.is_array() || setup.is_object()) && setup.empty());
  if (!no_setup) return;
  auto whitelist = config.find("driver_whitelist");
  if (whitelist == config.end() || !whitelist->is_array() || whitelist->empty()) return;
  std::set<std::string> allowed;
  // Names are folded here and again at the lookup, so a whitelist entry "ANNA" matches a cached
  // driver "Anna".
  for (const auto& name : *whitelist)
    if (name.is_string()) allowed.insert(casefold(name.get<std::string>()));
  auto cached = config.find("cached_drivers");
  if (cached == config.end() || !cached->is_array()) return;

  // A missing key, a value that is not a string and an empty string all give the fallback.
  auto text = [](const Json& entry, const char* key, const char* fallback) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string() || it->get<std::string>().empty()) {
      return std::string(fallback);
    }
    return it->get<std::string>();
  };
  Json built = Json::array();
  for (const auto& entry : *cached) {
    if (!entry.is_object()) continue;
    std::string name = text(entry, "name", "");
    if (!allowed.count(casefold(name))) continue;
    Json record = Json::object();
    record["ip"] = text(entry, "ip", "");
    // An empty name gets this far only when the whitelist itself holds an empty string.
    record["driver_name"] = name.empty() ? std::string("Unknown") : name;
    record["device_name"] = text(entry, "device", "Unknown");
    built.push_back(std::move(record));
  }
  // Without a match the setting stays untouched, but load_config_text still drops the old keys
  // afterwards.
  if (!built.empty()) Settings::set(config, Settings::setup_devices, std::move(built));
}

bool remove_obsolete_keys(Json& config) {
  bool removed = false;
  for (const char* key : {"driver_whitelist", "cached_drivers", "_rescue_timeout"}) {
    // The erase stands first because || stops at a true left side: the other way round, finding
    // "driver_whitelist" would leave the other two keys in place.
    removed = config.erase(key) > 0 || removed;
  }
  return removed;
}

ConfigLoad load_config_text(std::string_view text) {
  ConfigLoad out;
  out.config = default_config();
  Json stored;
  try {
    stored = parse_json_bounded<Json>(text);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  if (!stored.is_object()) {
    out.error = std::string("not a JSON object but ") + stored.type_name();
    return out;
  }
  // Only top-level keys are laid over: a stored array or object replaces the default whole, and a
  // stored null replaces it too. Default keys keep their position and unknown ones are appended,
  // as ordered_json keeps insertion order.
  for (auto& [key, value] : stored.items()) out.config[key] = std::move(value);
  migrate_old_inventory(out.config);
  out.obsolete_removed = remove_obsolete_keys(out.config);
  return out;
}

std::map<std::string, std::string> detected_types_from_config(const Json& config) {
  std::map<std::string, std::string> types;
  if (!config.is_object()) return types;
  const Json cached = Settings::get(config, Settings::cached_device_types);
  if (cached.is_array()) {
    for (const auto& record : cached) {
      if (!record.is_object()) continue;
      auto ip = record.find("ip");
      auto type = record.find("device_type");
      if (ip == record.end() || type == record.end() || !ip->is_string() || !type->is_string())
        continue;
      std::string a = ip->get<std::string>(), t = type->get<std::string>();
      // When two cached records share an address, the later one stays. A Setup record with an
      // empty type does not override what was cached here.
      if (!a.empty() && !t.empty()) types[a] = t;
    }
  }
  // The Setup list wins: the type the user set a dash up with.
  for (const SetupDevice& record : setup_devices_of(config))
    if (!record.ip.empty() && !record.device_type.empty()) types[record.ip] = record.device_type;
  return types;
}

Json empty_history() {
  Json h = Json::object();
  h["downloaded"] = Json::object();
  return h;
}

Result<Json> parse_history_text(std::string_view text) {
  auto fail = [](std::string why) -> Result<Json> {
    return Failure{FailureKind::unexpected, std::move(why)};
  };
  Json parsed;
  try {
    parsed = parse_json_bounded<Json>(text);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!parsed.is_object()) return fail(std::string("not a JSON object but ") + parsed.type_name());
  auto it = parsed.find("downloaded");
  if (it == parsed.end()) return fail("no \"downloaded\" map");
  if (!it->is_object()) return fail("\"downloaded\" is not a map");
  // The entries inside "downloaded" are not checked, and other top-level keys are passed on as
  // parsed.
  return parsed;
}

std::string dump_state_json(const Json& value) {
  // The library's default error handler would throw on invalid UTF-8.
  return value.dump(2, ' ', true, Json::error_handler_t::replace);
}

}  // namespace zek
