#pragma once

// Pure rules of dash settings edits: the queue of edits that wait for an unreachable dash
// (configuration key "pending_metadata"), and the refusals of Change vehicle.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/states.h"
#include "engine/protocol/records.h"

namespace zek {

// A dash keeps its settings as plain ASCII text in "key=value|" records: a value with other
// characters, a '|' or a control character cannot be stored. Gives the refusal naming the
// field and the rule, or nothing when the dash can store the value.
std::optional<std::string> metadata_value_refusal(const std::string& key, const std::string& value);
// The first refusal among the settings, in key order.
std::optional<std::string> metadata_refusal(const Metadata& settings);
// The window's label of a dash setting ("Driver name" for "pilota"), as its fields are
// captioned; the key itself for a setting the window shows no field for. Messages in the
// window name fields so; the command line, whose user types the keys, keeps the keys.
std::string metadata_field_label(std::string_view key);
// As metadata_refusal, naming the field by its label.
std::optional<std::string> metadata_refusal_by_label(const Metadata& settings);

// Removes queued values a dash could never store (written by an older version or by hand),
// so they do not fail at every listing. Gives "{address} {key}" for each one removed.
std::vector<std::string> drop_unstorable_pending(nlohmann::ordered_json& config);
// Removes these keys from the dash's queued edit (the entry goes when nothing is left):
// a value just written must not be overwritten by an older queued one. True when changed.
bool drop_pending_fields(nlohmann::ordered_json& config, const std::string& ip,
                         const std::vector<std::string>& keys);

// The editable keys whose trimmed value is non-empty, trimmed.
Metadata non_empty_editable(const Metadata& settings);

// Merges the non-empty editable settings a dash can store into the dash's queued edit and stamps it with
// `queued_at`; gives the dash's merged pending settings (unchanged when none were given).
Metadata queue_metadata_write(nlohmann::ordered_json& config, const std::string& ip,
                              const Metadata& settings, const std::string& queued_at);
// A copy of the dash's queued settings, or an empty map.
Metadata pending_metadata_for(const nlohmann::ordered_json& config, const std::string& ip);
// True when an entry was removed.
bool clear_pending_metadata(nlohmann::ordered_json& config, const std::string& ip);

// What becomes of a settings edit: written now to a dash that answered a ping, else queued
// for its next listing.
enum class SavePlan { write, queue };
SavePlan metadata_save_plan(bool online);
// Change vehicle is for MyChron dashes, and never clears the field.
std::optional<std::string> vehicle_change_refusal(DeviceKind family, const std::string& value);
// "key=value" for each key in key order, joined by ", ".
std::string metadata_summary(const Metadata& settings);

}  // namespace zek
