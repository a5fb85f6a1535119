#pragma once

// One stored configuration value at a time, as zek-cli config reads and writes it, and the
// demo's seeding of a fresh configuration. Any key, known to Settings or not: a key this
// version does not know is stored as given.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zek {

class MychronDownloader;

// The stored value of `key` (a stored null included); absent when the key is not set.
std::optional<nlohmann::ordered_json> stored_config_value(const MychronDownloader& engine,
                                                          const std::string& key);

// Why a value was not stored.
enum class ConfigSetRefusal {
  wrong_kind,     // another kind of value than the stored one (its readers would misread it)
  invalid,        // a known setting's check refused it
  saves_blocked,  // the configuration file was unreadable and set aside: no save this run
};

struct ConfigSetOutcome {
  std::optional<ConfigSetRefusal> refusal;  // absent: stored and saved
  std::string text;                         // the refusal's words
};

// Checks the value, then sets it and saves (a failed save raises, as the engine's save does).
ConfigSetOutcome store_config_value(MychronDownloader& engine, const std::string& key,
                                    const nlohmann::ordered_json& value);

// Sets every pair in order, then saves once.
void seed_config_values(
    MychronDownloader& engine,
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& values);

}  // namespace zek
