#pragma once

// One Setup record of the configuration ("setup_devices"): the dashes the user set up, with
// the names and the type they were set up with. The fields are read as text; the record as
// stored rides along, so a record written back keeps every key this version does not know,
// the order of its keys and the shape of every field nobody changed.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zek {

struct SetupDevice {
  using Json = nlohmann::ordered_json;

  // Each field is its stored text, or empty when absent or not a text.
  std::string ip;
  std::string driver_name;
  std::string device_name;
  std::string device_type;
  std::string vehicle;
  std::string mac;
  Json stored = Json::object();  // the record as read (anything, even not an object)

  static SetupDevice from_json(const Json& record);
  // True when the stored record holds a text under `key` (an empty one too).
  bool has_text(const char* key) const;
  // The stored record with the fields that were changed written over in place; a field left
  // as read keeps its stored form (absent stays absent, a number stays a number). A record
  // that was not an object becomes one only when a field changed.
  Json to_json() const;
};

// Every Setup record in its stored position (a record that is not an object reads with
// empty fields, so positions match the stored list); none when the list is absent or not a
// list.
std::vector<SetupDevice> setup_devices_of(const nlohmann::ordered_json& config);
// Writes one record back in its stored position of the Setup list (an edit in place; the
// other records stay as stored). Does nothing when that position does not exist.
void set_setup_device(nlohmann::ordered_json& config, std::size_t position,
                      const SetupDevice& record);
// Writes the records back as the Setup list.
void set_setup_devices(nlohmann::ordered_json& config, const std::vector<SetupDevice>& records);

}  // namespace zek
