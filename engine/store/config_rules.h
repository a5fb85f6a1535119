#pragma once

// The pure rules behind the configuration and history files: the defaults, laying a stored
// file over them, the old-inventory migration, and the shape checks of the history. The
// engine does the file work around them; the fuzz targets drive them directly.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/support/result.h"

namespace zek {

// Every default of a fresh configuration, in the order the file lists them. Keys whose
// readers supply their own default ("owned_ips", "enable_udp_discovery", ...) are absent.
nlohmann::ordered_json default_config();

struct ConfigLoad {
  nlohmann::ordered_json config;     // the defaults when error is set
  std::optional<std::string> error;  // the file was not a JSON object
  bool obsolete_removed = false;     // "driver_whitelist" etc. were present: save at once
};

// Parses stored text and lays it over the defaults (a stored value wins; unknown keys stay),
// then migrates the old whitelist inventory and drops the obsolete keys. Text nested deeper
// than the JSON depth limit (platform/json_bounded.h) is refused like malformed text: someone
// else may have written the file, and a deep value would overflow the stack later.
ConfigLoad load_config_text(std::string_view text);

// Turns whitelisted "cached_drivers" into "setup_devices" when there are none yet.
void migrate_old_inventory(nlohmann::ordered_json& config);
// Removes "driver_whitelist", "cached_drivers" and "_rescue_timeout"; true if any was there.
bool remove_obsolete_keys(nlohmann::ordered_json& config);

// Address -> detected type from "cached_device_types", then "setup_devices" (which wins).
std::map<std::string, std::string> detected_types_from_config(const nlohmann::ordered_json& config);

// The history text as an object with a "downloaded" object; a failure with the reason when
// it is anything else, or nests deeper than the JSON depth limit.
Result<nlohmann::ordered_json> parse_history_text(std::string_view text);
nlohmann::ordered_json empty_history();

// How both files are written: two-space indent, non-ASCII as \u escapes, and text that is
// not valid UTF-8 (a dash name, say) replaced rather than failing the whole save.
std::string dump_state_json(const nlohmann::ordered_json& value);

}  // namespace zek
