/*
 * Decides which setting values a dash can hold and keeps the queue of waiting edits inside the
 * configuration JSON. The queue is an object keyed by dash address, and an entry made here holds a
 * "fields" object and a "queued_at" stamp. Code that reads the fields checks the type at each
 * level, so a malformed entry counts as nothing queued. Queueing filters out what the refusal
 * check rejects and hands back the merged result as pending_metadata_for reads it. The functions
 * change only the JSON they are given; saving it is left to the caller.
 */
#include "collect/settings_rules.h"

#include "engine/store/settings.h"

namespace zek {

std::optional<std::string> metadata_value_refusal(const std::string& key,
                                                  const std::string& value) {
  // Bytes are read as unsigned so a UTF-8 byte such as 0xC3 compares as 195 whatever the sign of
  // plain char. An empty value has no byte to object to and passes.
  for (unsigned char c : value) {
    if (c >= 0x80 || c < 0x20 || c == 0x7F || c == '|') {
      return key + ": \"" + value +
             "\" cannot be stored on a dash \u2014 use plain ASCII letters, digits and "
             "punctuation (no accents, symbols, '|' or line breaks)";
    }
  }
  return std::nullopt;
}

std::optional<std::string> metadata_refusal(const Metadata& settings) {
  for (const auto& [key, value] : settings) {
    if (auto refusal = metadata_value_refusal(key, value)) return refusal;
  }
  return std::nullopt;
}

std::string metadata_field_label(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> LABELS[] = {
      {"device", "Device name"}, {"pilota", "Driver name"},  {"veicolo", "Vehicle"},
      {"campionato", "Championship"}, {"venue_type", "Session"}};
  for (const auto& [k, label] : LABELS)
    if (k == key) return std::string(label);
  return std::string(key);
}

std::optional<std::string> metadata_refusal_by_label(const Metadata& settings) {
  for (const auto& [key, value] : settings) {
    // The label only changes the wording of the message: the check itself looks at the value
    // alone.
    if (auto refusal = metadata_value_refusal(metadata_field_label(key), value)) return refusal;
  }
  return std::nullopt;
}

Metadata non_empty_editable(const Metadata& settings) {
  Metadata kept;
  for (const auto& [key, value] : settings) {
    if (!is_editable_metadata_key(key)) continue;
    // Trimming comes before the emptiness test, so a value of blanks is dropped and " 7 " is kept
    // as "7".
    auto v = trim(value);
    if (!v.empty()) kept[key] = v;
  }
  return kept;
}

std::vector<std::string> drop_unstorable_pending(nlohmann::ordered_json& config) {
  std::vector<std::string> dropped;
  auto all = config.find(Settings::pending_metadata.key);
  if (all == config.end() || !all->is_object()) return dropped;
  // Erasing from an ordered_json during a walk over it invalidates the iterators, so both loops
  // collect keys first and erase afterwards.
  std::vector<std::string> emptied;
  for (auto entry = all->begin(); entry != all->end(); ++entry) {
    if (!entry->is_object()) continue;
    auto fields = entry->find("fields");
    if (fields == entry->end() || !fields->is_object()) continue;
    std::vector<std::string> bad;
    for (auto it = fields->begin(); it != fields->end(); ++it) {
      // Values that are not text stay in the queue untouched; pending_metadata_for skips them when
      // it reads.
      if (it.value().is_string() &&
          metadata_value_refusal(it.key(), it.value().get<std::string>())) {
        bad.push_back(it.key());
      }
    }
    for (const auto& key : bad) {
      fields->erase(key);
      dropped.push_back(entry.key() + " " + key);
    }
    // Only an entry emptied by this pass is removed; one whose fields were empty already stays.
    if (!bad.empty() && fields->empty()) emptied.push_back(entry.key());
  }
  for (const auto& ip : emptied) all->erase(ip);
  return dropped;
}

bool drop_pending_fields(nlohmann::ordered_json& config, const std::string& ip,
                         const std::vector<std::string>& keys) {
  auto all = config.find(Settings::pending_metadata.key);
  if (all == config.end() || !all->is_object()) return false;
  auto entry = all->find(ip);
  if (entry == all->end() || !entry->is_object()) return false;
  auto fields = entry->find("fields");
  if (fields == entry->end() || !fields->is_object()) return false;
  bool changed = false;
  // The erase stands left of the || so it runs for each key. With `changed` first, the first hit
  // would short-circuit the remaining erases.
  for (const auto& key : keys) changed = fields->erase(key) > 0 || changed;
  // An entry that held no fields to begin with goes too, so the result can be true although no key
  // matched.
  if (fields->empty()) {
    all->erase(ip);
    changed = true;
  }
  return changed;
}

Metadata queue_metadata_write(nlohmann::ordered_json& config, const std::string& ip,
                              const Metadata& settings, const std::string& queued_at) {
  auto kept = non_empty_editable(settings);
  // A value the dash cannot store would fail at every listing: it is never queued.
  std::erase_if(kept, [](const auto& kv) { return metadata_value_refusal(kv.first, kv.second); });
  // Returning here, before any object is created, leaves the configuration and an earlier
  // "queued_at" as they were.
  if (kept.empty()) return pending_metadata_for(config, ip);
  const std::string queue_key(Settings::pending_metadata.key);
  // Indexing by key into a JSON text or number throws, so a value of the wrong type is replaced by
  // an empty object at each level below.
  if (!config.contains(queue_key) || !config[queue_key].is_object()) {
    config[queue_key] = nlohmann::ordered_json::object();
  }
  // For a new address this inserts a null, which the next line turns into an object.
  auto& entry = config[queue_key][ip];
  if (!entry.is_object()) entry = nlohmann::ordered_json::object();
  if (!entry.contains("fields") || !entry["fields"].is_object()) {
    entry["fields"] = nlohmann::ordered_json::object();
  }
  // Merges key by key: with "pilota" queued earlier and "veicolo" given now, both remain, while a
  // repeated key takes the newer value.
  for (const auto& [key, value] : kept) entry["fields"][key] = value;
  entry["queued_at"] = queued_at;
  return pending_metadata_for(config, ip);
}

Metadata pending_metadata_for(const nlohmann::ordered_json& config, const std::string& ip) {
  Metadata out;
  auto all = config.find(Settings::pending_metadata.key);
  if (all == config.end() || !all->is_object()) return out;
  auto entry = all->find(ip);
  if (entry == all->end() || !entry->is_object()) return out;
  auto fields = entry->find("fields");
  if (fields == entry->end() || !fields->is_object()) return out;
  for (auto it = fields->begin(); it != fields->end(); ++it) {
    if (it.value().is_string() && is_editable_metadata_key(it.key())) {
      out[it.key()] = it.value().get<std::string>();
    }
  }
  return out;
}

bool clear_pending_metadata(nlohmann::ordered_json& config, const std::string& ip) {
  auto all = config.find(Settings::pending_metadata.key);
  if (all == config.end() || !all->is_object()) return false;
  return all->erase(ip) > 0;
}

SavePlan metadata_save_plan(bool online) { return online ? SavePlan::write : SavePlan::queue; }

std::optional<std::string> vehicle_change_refusal(DeviceKind family, const std::string& value) {
  // The family is tested first, so an unsupported dash gets that message even when the value is
  // blank.
  if (!descriptor_for(family).changes_vehicle) {
    return "Change vehicle is available for Mychron dashes only";
  }
  if (trim(value).empty()) {
    return "Vehicle cannot be empty \u2014 use Manage device to clear the field on the dash";
  }
  return std::nullopt;
}

std::string metadata_summary(const Metadata& settings) {
  std::string out;
  for (const auto& [key, value] : settings) {
    if (!out.empty()) out += ", ";
    out += key + "=" + value;
  }
  return out;
}

}  // namespace zek
