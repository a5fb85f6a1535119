#pragma once

// Pure rules of dash settings edits: the queue of edits that wait for an unreachable dash
// (configuration key "pending_metadata"), and the refusals of Change vehicle.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "collect/states.h"
#include "engine/protocol/records.h"

namespace zek {

// The editable keys whose trimmed value is non-empty, trimmed.
Metadata non_empty_editable(const Metadata& settings);

// Merges the non-empty editable settings into the dash's queued edit and stamps it with
// `queued_at`; gives the dash's merged pending settings (unchanged when none were given).
Metadata queue_metadata_write(nlohmann::ordered_json& config, const std::string& ip,
                              const Metadata& settings, const std::string& queued_at);
// A copy of the dash's queued settings, or an empty map.
Metadata pending_metadata_for(const nlohmann::ordered_json& config, const std::string& ip);
// True when an entry was removed.
bool clear_pending_metadata(nlohmann::ordered_json& config, const std::string& ip);

// "write" for a dash that answered a ping, else "queue".
std::string metadata_save_plan(bool online);
// Change vehicle is for MyChron dashes, and never clears the field.
std::optional<std::string> vehicle_change_refusal(DeviceKind family, const std::string& value);
// "key=value" for each key in key order, joined by ", ".
std::string metadata_summary(const Metadata& settings);

}  // namespace zek
