#pragma once

// What the devices sidebar lists and how each dash is titled. Pure rules over the stored
// configuration records, so the window and the command line name dashes the same way.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "collect/states.h"
#include "engine/protocol/records.h"
#include "engine/store/setup_device.h"

namespace zek {

// One Setup or discovered record exactly as the configuration stores it
// ("ip", "driver_name", "device_name", "device_type", "vehicle", "mac", ...).
using DeviceRecord = nlohmann::ordered_json;

// Text of a record field; empty when absent or not text (a hand-edited file may hold anything).
std::string record_text(const DeviceRecord& record, std::string_view key);

// Empty or "Unknown" after trimming.
bool device_name_is_fallback(std::string_view name);
// Empty, "Unknown", the address itself, or the "Device_{address}" placeholder of a Setup
// record whose driver is not known yet.
bool driver_name_is_fallback(std::string_view name, std::string_view address);

// Device name, else driver name, else the family placeholder "UNIGO" / "Mychron".
std::string setup_entry_title(const DeviceRecord& record);
// The same rule for a live dash.
std::string device_row_title(const MychronDevice& device);
// Second line: a queued vehicle with "  (pending)", else the stored vehicle, else the driver
// name when it is a real name that the title does not already show; possibly empty.
// `pending` is the dash's queued settings, or nullptr when nothing is queued.
std::string setup_entry_subtitle(const DeviceRecord& record, const Metadata* pending);
std::string setup_entry_address(const DeviceRecord& record);

// The rows of the sidebar: the Setup list as it stands when it has any record; otherwise the
// stored discovered inventory joined by address with the dashes seen during this run, sorted
// by address text. A placeholder name seen live never replaces a stored real name.
std::vector<DeviceRecord> build_sidebar_entries(const DeviceRecord& setup_devices,
                                           const DeviceRecord& discovered_devices,
                                           const std::map<std::string, MychronDevice>& live);

// Start-up clean-up: older builds stored the kart number as the device name; such Setup
// records lose the device name so the dash's real one can take its place. True when changed.
bool scrub_vehicle_names(std::vector<SetupDevice>& setup_devices);

// Single-dash focus: clicking the focused dash clears the focus, any other dash takes it.
std::optional<std::string> toggle_device_selection(const std::optional<std::string>& current,
                                                   const std::string& clicked);

// How log lines and status texts call a dash: the Setup record's driver name, else its device
// name, else the address (the "Device_" placeholder counts as a name here).
std::string friendly_name(const DeviceRecord& setup_devices, std::string_view ip);
// The dash the table is focused on, for the status line: as friendly_name, except that the
// dash's own "Unknown" names nobody ("Showing only Unknown"), so the next name is taken.
std::string focus_name(const DeviceRecord& setup_devices, std::string_view ip);

}  // namespace zek
