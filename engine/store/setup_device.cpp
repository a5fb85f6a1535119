/*
 * Converts Setup records between their stored JSON and a struct of text fields, driven by one
 * table that pairs each key with its member. A record keeps its original JSON beside the fields,
 * and writing back compares the two so that only edits reach the output.
 */
#include "engine/store/setup_device.h"

#include <utility>

#include "engine/store/settings.h"

namespace zek {

using Json = nlohmann::ordered_json;

namespace {

// The fields of a record, in the order a record written from scratch lists them.
constexpr std::pair<const char*, std::string SetupDevice::*> kSetupFields[] = {
    {"ip", &SetupDevice::ip},
    {"driver_name", &SetupDevice::driver_name},
    {"device_name", &SetupDevice::device_name},
    {"device_type", &SetupDevice::device_type},
    {"vehicle", &SetupDevice::vehicle},
    {"mac", &SetupDevice::mac}};

std::string stored_text(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

SetupDevice SetupDevice::from_json(const Json& record) {
  SetupDevice d;
  d.stored = record;
  // A stored number reads as empty text here, while `stored` still holds the number for to_json.
  for (const auto& [key, field] : kSetupFields) d.*field = stored_text(record, key);
  return d;
}

bool SetupDevice::has_text(const char* key) const {
  if (!stored.is_object()) return false;
  auto it = stored.find(key);
  return it != stored.end() && it->is_string();
}

Json SetupDevice::to_json() const {
  Json out = stored;
  for (const auto& [key, field] : kSetupFields) {
    // Compares with what from_json would have read, not with the raw value: a device_type stored
    // as 7 reads as "", and if it is still "" the 7 stays. Clearing a text does count as a change
    // and stores "".
    if (this->*field == stored_text(stored, key)) continue;
    if (!out.is_object()) out = Json::object();
    out[key] = this->*field;
  }
  return out;
}

std::vector<SetupDevice> setup_devices_of(const Json& config) {
  std::vector<SetupDevice> out;
  const Json list = Settings::get(config, Settings::setup_devices);
  if (!list.is_array()) return out;
  out.reserve(list.size());
  for (const auto& record : list) out.push_back(SetupDevice::from_json(record));
  return out;
}

void set_setup_device(Json& config, std::size_t position, const SetupDevice& record) {
  // Asked first because records would otherwise insert a null list into a config that has none.
  if (!Settings::has(config, Settings::setup_devices)) return;
  Json& list = Settings::records(config, Settings::setup_devices);
  if (list.is_array() && position < list.size()) list[position] = record.to_json();
}

void set_setup_devices(Json& config, const std::vector<SetupDevice>& records) {
  Json list = Json::array();
  for (const auto& d : records) list.push_back(d.to_json());
  Settings::set(config, Settings::setup_devices, std::move(list));
}

}  // namespace zek
