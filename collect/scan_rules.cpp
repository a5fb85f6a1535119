/*
 * Decides from its arguments alone whether an operation may start, which rows it covers and which
 * addresses and devices a cycle works with. Refusals are returned as values for the caller to
 * show. Setup records are read leniently: addresses are trimmed, and records without one are
 * dropped. The address and device lists keep the order of their source.
 */
#include "collect/scan_rules.h"

#include <algorithm>
#include <set>

#include "collect/sidebar_entries.h"
#include "engine/store/settings.h"
#include "engine/store/setup_device.h"

namespace zek {

std::optional<std::string> manual_op_refusal(bool auto_mode, bool is_running) {
  // Tested first, so the auto mode text is the one shown when both flags are set.
  if (auto_mode) return std::string("Auto mode is already watching this dash");
  if (is_running) return std::string(BUSY_TEXT);
  return std::nullopt;
}

std::optional<std::string> manual_download_refusal(bool is_running) {
  if (is_running) return std::string(BUSY_TEXT);
  return std::nullopt;
}

Refusal busy_box() { return {"Busy", "An operation is already in progress.", "warning"}; }

SelectionResult download_selection(bool is_running, const std::vector<std::string>& selected_ids,
                                   const std::vector<TableRow>& table, bool model_empty) {
  SelectionResult result;
  if (is_running) {
    result.refusal = busy_box();
    return result;
  }
  if (selected_ids.empty()) {
    result.refusal = Refusal{"No Selection",
                             "Click rows in the table to select files, then press Download "
                             "Selected.\n(Hold Ctrl or Shift to select multiple.)",
                             "info"};
    return result;
  }
  // Checked before any row lookup, so an unscanned list gets its own advice instead of the "No
  // Sessions" box.
  if (model_empty) {
    result.refusal =
        Refusal{"Not Scanned", "Please scan the network first to populate the file list.", "info"};
    return result;
  }
  // Selecting a dash and one of its sessions must not queue that session twice. With sessions s1
  // and s2 under a dash, the selection [s2, dash] gives s2, s1.
  std::set<std::string> seen;
  auto add = [&](const std::string& key) {
    if (seen.insert(key).second) result.keys.push_back(key);
  };
  for (const auto& id : selected_ids) {
    auto row =
        std::find_if(table.begin(), table.end(), [&](const TableRow& r) { return r.id == id; });
    // An id that is not in the table is skipped; the other selected rows still count.
    if (row == table.end()) continue;
    if (!row->is_device) {
      add(row->id);
      continue;
    }
    // Children are matched by the dash row's address, not its row id, and are added in table
    // order.
    for (const auto& child : table) {
      if (!child.is_device && child.parent == row->ip) add(child.id);
    }
  }
  // Reached with a selection that yielded nothing, such as a dash row without sessions.
  if (result.keys.empty()) {
    result.refusal = Refusal{
        "No Sessions", "No session rows selected. Select session rows or a device node.", "info"};
  }
  return result;
}

std::vector<MychronDevice> setup_chips(const nlohmann::ordered_json& setup_devices,
                                       const std::vector<std::string>& responding) {
  std::vector<MychronDevice> chips;
  if (!setup_devices.is_array()) return chips;
  for (const auto& record : setup_devices) {
    MychronDevice chip(trim(record_text(record, "ip")));
    if (chip.ip.empty()) continue;
    if (auto n = record_text(record, "driver_name"); !n.empty()) chip.driver_name = n;
    if (auto n = record_text(record, "device_name"); !n.empty()) chip.device_name = n;
    // Without a type in the record, the kind stays as the constructor set it.
    if (auto t = record_text(record, "device_type"); !t.empty()) chip.kind = device_kind_from(t);
    chip.connected = std::find(responding.begin(), responding.end(), chip.ip) != responding.end();
    chips.push_back(std::move(chip));
  }
  return chips;
}

std::vector<std::string> setup_addresses(const nlohmann::ordered_json& config) {
  std::vector<std::string> ips;
  for (const auto& record : setup_devices_of(config)) {
    auto ip = trim(record.ip);
    if (!ip.empty()) ips.push_back(ip);
  }
  return ips;
}

std::vector<std::string> owned_ips_from_config(const nlohmann::ordered_json& config) {
  std::vector<std::string> owned;
  if (const auto stored = Settings::get(config, Settings::owned_ips); stored.is_array()) {
    for (const auto& ip : stored) {
      if (ip.is_string() && !ip.get<std::string>().empty()) owned.push_back(ip.get<std::string>());
    }
  }
  // Decided on the filtered list: a stored list holding only empty or non-string items also falls
  // back to the Setup addresses.
  if (!owned.empty()) return owned;
  return setup_addresses(config);
}

std::vector<MychronDevice> build_cycle_devices(
    const std::vector<std::string>& responding,
    const std::map<std::string, DeviceKind>& detected_kinds,
    const nlohmann::ordered_json& setup_devices) {
  std::vector<MychronDevice> devices;
  for (const auto& ip : responding) {
    const nlohmann::ordered_json* record = nullptr;
    if (setup_devices.is_array()) {
      for (const auto& r : setup_devices) {
        if (trim(record_text(r, "ip")) == ip) {
          // The first record with the address wins. The pointer refers into `setup_devices`, which
          // outlives the loop.
          record = &r;
          break;
        }
      }
    }
    MychronDevice device(ip);
    device.connected = true;
    // An empty type is treated like a missing record, so the detected kind is tried next and the
    // default comes last.
    const std::string family = record ? record_text(*record, "device_type") : std::string();
    if (!family.empty()) {
      device.kind = device_kind_from(family);
    } else {
      auto it = detected_kinds.find(ip);
      device.kind = it != detected_kinds.end() ? it->second : DEFAULT_DEVICE_KIND;
    }
    if (record) {
      if (auto name = record_text(*record, "driver_name"); !name.empty()) device.driver_name = name;
      if (auto name = record_text(*record, "device_name"); !name.empty()) device.device_name = name;
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::string hex_bytes(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: a negative char would index outside `digits`. The bytes 0x0A 0xF5 become "0A
  // F5", the high half first.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

}  // namespace zek
