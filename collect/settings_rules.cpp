#include "collect/settings_rules.h"

namespace zek {

Metadata non_empty_editable(const Metadata& settings) {
  Metadata kept;
  for (const auto& [key, value] : settings) {
    if (!is_editable_metadata_key(key)) continue;
    auto v = trim(value);
    if (!v.empty()) kept[key] = v;
  }
  return kept;
}

Metadata queue_metadata_write(nlohmann::ordered_json& config, const std::string& ip,
                              const Metadata& settings, const std::string& queued_at) {
  auto kept = non_empty_editable(settings);
  if (kept.empty()) return pending_metadata_for(config, ip);
  if (!config.contains("pending_metadata") || !config["pending_metadata"].is_object()) {
    config["pending_metadata"] = nlohmann::ordered_json::object();
  }
  auto& entry = config["pending_metadata"][ip];
  if (!entry.is_object()) entry = nlohmann::ordered_json::object();
  if (!entry.contains("fields") || !entry["fields"].is_object()) {
    entry["fields"] = nlohmann::ordered_json::object();
  }
  for (const auto& [key, value] : kept) entry["fields"][key] = value;
  entry["queued_at"] = queued_at;
  return pending_metadata_for(config, ip);
}

Metadata pending_metadata_for(const nlohmann::ordered_json& config, const std::string& ip) {
  Metadata out;
  auto all = config.find("pending_metadata");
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
  auto all = config.find("pending_metadata");
  if (all == config.end() || !all->is_object()) return false;
  return all->erase(ip) > 0;
}

std::string metadata_save_plan(bool online) { return online ? "write" : "queue"; }

std::optional<std::string> vehicle_change_refusal(DeviceKind family, const std::string& value) {
  if (family != DeviceKind::mychron) {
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
