/*
 * Chooses the names shown for a dash and builds the sidebar's rows from stored records and live
 * devices. Stored fields are read through record_text, so a missing or wrongly typed field acts
 * like an empty one. Stored and live dashes share one title rule, which prefers the device name,
 * while the names for logs and status texts prefer the driver name. The rows are either a copy of
 * the setup list or a merge by address of the discovered and live dashes.
 */
#include "collect/sidebar_entries.h"

namespace zek {
namespace {

std::string family_placeholder(std::string_view device_type) {
  return std::string(descriptor_for(device_kind_from(device_type)).window_label);
}

std::string title_from(std::string_view device_name, std::string_view driver_name,
                       std::string_view address, std::string_view device_type) {
  if (!device_name_is_fallback(device_name)) return trim(device_name);
  if (!driver_name_is_fallback(driver_name, address)) return trim(driver_name);
  return family_placeholder(device_type);
}

bool has_text(const DeviceRecord& record, std::string_view key) {
  return !record_text(record, key).empty();
}

}  // namespace

std::string record_text(const DeviceRecord& record, std::string_view key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  // Asking a JSON number or null for a string throws, so the type is tested before the value is
  // read.
  if (it == record.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool device_name_is_fallback(std::string_view name) { return is_placeholder(trim(name)); }

bool driver_name_is_fallback(std::string_view name, std::string_view address) {
  std::string n = trim(name);
  std::string a = trim(address);
  if (is_placeholder(n)) return true;
  // Without the test for an empty address, the search below would find the empty text in any name
  // and treat every "Device_" name as a placeholder.
  if (!a.empty() && n == a) return true;
  // rfind from position 0 is a starts-with test. "Device_7" still counts as a real name unless the
  // address occurs in it.
  return n.rfind("Device_", 0) == 0 && !a.empty() && n.find(a) != std::string::npos;
}

std::string setup_entry_title(const DeviceRecord& record) {
  return title_from(record_text(record, "device_name"), record_text(record, "driver_name"),
                    record_text(record, "ip"), record_text(record, "device_type"));
}

std::string device_row_title(const MychronDevice& device) {
  // The kind is passed as its stored word, so a live dash goes through the same placeholder lookup
  // as a stored record.
  return title_from(device.device_name, device.driver_name, device.ip, descriptor_for(device.kind).word);
}

std::string setup_entry_subtitle(const DeviceRecord& record, const Metadata* pending) {
  if (pending) {
    auto it = pending->find("veicolo");
    if (it != pending->end()) {
      std::string v = trim(it->second);
      // A queued vehicle of blanks is not shown as pending; the stored vehicle is tried next.
      if (!v.empty()) return v + "  (pending)";
    }
  }
  std::string vehicle = trim(record_text(record, "vehicle"));
  if (!is_placeholder(vehicle)) return vehicle;
  std::string driver = trim(record_text(record, "driver_name"));
  if (driver_name_is_fallback(driver, record_text(record, "ip"))) return {};
  // With no real device name the title is already the driver, so the second line stays empty. With
  // device name "Kart A" and driver "Anna", the title is "Kart A" and this line shows "Anna".
  if (driver == setup_entry_title(record)) return {};
  return driver;
}

std::string setup_entry_address(const DeviceRecord& record) {
  return trim(record_text(record, "ip"));
}

std::vector<DeviceRecord> build_sidebar_entries(const DeviceRecord& setup_devices,
                                           const DeviceRecord& discovered_devices,
                                           const std::map<std::string, MychronDevice>& live) {
  std::vector<DeviceRecord> out;
  // A setup list with any record is final: neither discovered nor live dashes are added to it.
  if (setup_devices.is_array() && !setup_devices.empty()) {
    for (const auto& r : setup_devices) out.push_back(r);
    return out;
  }

  std::map<std::string, DeviceRecord> by_ip;
  if (discovered_devices.is_array()) {
    for (const auto& r : discovered_devices) {
      std::string ip = record_text(r, "ip");
      // Records without an address are dropped, and when two share one address the later record
      // replaces the earlier.
      if (!ip.empty()) by_ip[ip] = r;
    }
  }
  for (const auto& [key, dev] : live) {
    // The map key stands in for the address when the device itself carries none.
    std::string ip = dev.ip.empty() ? key : dev.ip;
    if (ip.empty()) continue;
    // try_emplace keeps a stored record as it is and starts a new one, holding only "ip", for a
    // dash seen just live. The folds below then add to that record in place.
    auto [it, inserted] = by_ip.try_emplace(ip, DeviceRecord::object({{"ip", ip}}));
    DeviceRecord& rec = it->second;
    // A live "Unknown" is what a dash reports before its listing; it must not erase the
    // name the user or an earlier listing stored.
    auto fold = [&rec](const char* field, const std::string& value) {
      if (!is_placeholder(value)) {
        rec[field] = value;
      } else if (!has_text(rec, field)) {
        // A placeholder is written only where the record has no text, so a new row still gets the
        // field.
        rec[field] = value;
      }
    };
    fold("driver_name", dev.driver_name);
    fold("device_name", dev.device_name);
    // Unlike the names, the type is overwritten each time by what the live dash reports.
    rec["device_type"] = std::string(descriptor_for(dev.kind).word);
  }
  // The map orders by address text, which is the order the sidebar shows.
  for (auto& [ip, rec] : by_ip) out.push_back(std::move(rec));
  return out;
}

bool scrub_vehicle_names(std::vector<SetupDevice>& setup_devices) {
  bool changed = false;
  for (auto& r : setup_devices) {
    if (!r.stored.is_object()) continue;
    std::string name = trim(r.device_name);
    // Two blank fields would also compare equal, so an empty name is ruled out first and does not
    // count as a change.
    if (!name.empty() && name == trim(r.vehicle)) {
      r.device_name.clear();
      changed = true;
    }
  }
  return changed;
}

std::optional<std::string> toggle_device_selection(const std::optional<std::string>& current,
                                                   const std::string& clicked) {
  if (current && *current == clicked) return std::nullopt;
  return clicked;
}

namespace {

std::string name_in_setup(const DeviceRecord& setup_devices, std::string_view ip,
                          bool skip_unknown) {
  auto usable = [&](const std::string& name) {
    return !name.empty() && !(skip_unknown && name == UNKNOWN_NAME);
  };
  if (setup_devices.is_array()) {
    for (const auto& r : setup_devices) {
      // The stored address is compared as it stands, without trimming.
      if (record_text(r, "ip") != ip) continue;
      std::string driver = trim(record_text(r, "driver_name"));
      if (usable(driver)) return driver;
      std::string device = trim(record_text(r, "device_name"));
      if (usable(device)) return device;
      // The first record with this address decides; if neither of its names is usable, the address
      // is returned and later records are not consulted.
      break;
    }
  }
  return std::string(ip);
}

}  // namespace

// With driver "Unknown" and device name "Kart A", this gives "Unknown" where focus_name gives
// "Kart A".
std::string friendly_name(const DeviceRecord& setup_devices, std::string_view ip) {
  return name_in_setup(setup_devices, ip, false);
}

std::string focus_name(const DeviceRecord& setup_devices, std::string_view ip) {
  return name_in_setup(setup_devices, ip, true);
}

}  // namespace zek
