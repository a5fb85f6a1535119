/*
 * Reads and writes single configuration values through the downloader engine. A write passes its
 * checks before the engine is touched, then is set and saved, so a refused value leaves the
 * configuration in memory unchanged. Seeding takes a shorter path, with no checks and one save
 * after the last pair.
 */
#include "collect/config_values.h"

#include "engine/mychron_downloader.h"
#include "engine/store/settings.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// Numbers of any kind are one kind here: 5 and 2.5 both fit "auto_interval".
std::string kind_of(const Json& v) {
  if (v.is_number()) return "number";
  return v.type_name();
}

}  // namespace

std::optional<Json> stored_config_value(const MychronDownloader& engine, const std::string& key) {
  // The snapshot needs a name because the iterator found below points into it.
  const Json config = engine.config_snapshot();
  auto value = config.find(key);
  if (value == config.end()) return std::nullopt;
  return *value;
}

ConfigSetOutcome store_config_value(MychronDownloader& engine, const std::string& key,
                                    const Json& value) {
  auto current = engine.config_get(key);
  // A null on either side skips this test. Storing true over 5 is refused with "holds a number,
  // not a boolean".
  if (!current.is_null() && !value.is_null() && kind_of(current) != kind_of(value)) {
    return {ConfigSetRefusal::wrong_kind, "\"" + key + "\" holds a " + kind_of(current) +
                                              ", not a " + kind_of(value) + "."};
  }
  if (auto refusal = Settings::refusal(key, value)) return {ConfigSetRefusal::invalid, *refusal};
  if (engine.config_saves_blocked()) {
    return {ConfigSetRefusal::saves_blocked,
            "The configuration file was unreadable and has been set aside; saves are "
            "disabled for this run."};
  }
  engine.config_set(key, value);
  engine.save_config();
  // An empty outcome has no refusal, which signals success.
  return {};
}

void seed_config_values(MychronDownloader& engine,
                        const std::vector<std::pair<std::string, Json>>& values) {
  for (const auto& [key, value] : values) engine.config_set(key, value);
  engine.save_config();
}

}  // namespace zek
