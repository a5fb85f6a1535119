/*
 * Applies what dashes report and what the user saves to two record lists in the configuration: the
 * Setup list and, when that is empty, the discovered inventory. Free functions decide what changes
 * and return whether anything did; DeviceInventory runs them inside ConfigEdit calls and saves
 * only on true. Setup changes are saved at once, while inventory changes from single dashes are
 * spaced by a clock and may wait. The mutex covers only the class's own maps and save marks, and
 * is released before the engine is called to edit or save.
 */
#include "collect/device_inventory.h"
#include "engine/store/config_edit.h"

#include <algorithm>
#include <chrono>

#include "collect/events.h"
#include "collect/sidebar_entries.h"
#include "engine/mychron_downloader.h"
#include "platform/local_time.h"

namespace zek {

namespace {

// Gives a pointer into the list itself, so it holds only until a record is added or removed. A
// list that is not an array has no match.
Json* find_record(Json& list, const std::string& ip) {
  if (!list.is_array()) return nullptr;
  for (auto& record : list) {
    if (record.is_object() && record_text(record, "ip") == ip) return &record;
  }
  return nullptr;
}

// A name a dash reported that may replace a stored one: not empty, not the placeholder.
std::optional<std::string> real_name(const std::string& name) {
  std::string t = trim(name);
  if (is_placeholder(t)) return std::nullopt;
  return t;
}

// The driver name stands in when the device name is blank. The result can still be empty or a
// placeholder, so callers test it with is_placeholder before use.
std::string udp_name(const DiscoveryRecord& reply) {
  std::string name = trim(reply.device_name);
  return name.empty() ? trim(reply.driver_name) : name;
}

}  // namespace

namespace {

// The first Setup record of the address (records that are not objects never match).
SetupDevice* find_setup(std::vector<SetupDevice>& setup_devices, const std::string& ip) {
  for (auto& record : setup_devices) {
    if (record.stored.is_object() && record.ip == ip) return &record;
  }
  return nullptr;
}

}  // namespace

// Walks the Setup records and looks up a reply for each, so a reply from an address outside the
// list adds nothing.
bool sync_setup_names_from_udp(std::vector<SetupDevice>& setup_devices,
                               const std::map<std::string, DiscoveryRecord>& udp,
                               std::vector<std::string>& log_lines) {
  if (udp.empty()) return false;
  bool changed = false;
  for (auto& record : setup_devices) {
    if (!record.stored.is_object()) continue;
    auto it = udp.find(record.ip);
    if (it == udp.end()) continue;
    std::string name = udp_name(it->second);
    const std::string old = record.device_name;
    // A placeholder never overwrites a stored name, and an equal name produces neither a log line
    // nor a save.
    if (is_placeholder(name) || name == old) continue;
    record.device_name = name;
    log_lines.push_back("[" + record.ip + "] Device name updated from dash: " +
                        (old.empty() ? std::string("(none)") : old) + " \u2192 " + name);
    changed = true;
  }
  return changed;
}

bool promote_setup_entry(std::vector<SetupDevice>& setup_devices, const MychronDevice& device,
                         const std::optional<DiscoveryRecord>& udp,
                         const std::optional<std::string>& last_saved_vehicle) {
  SetupDevice* record = find_setup(setup_devices, device.ip);
  if (!record) return false;
  bool changed = false;
  if (auto driver = real_name(device.driver_name); driver && *driver != record->driver_name) {
    record->driver_name = *driver;
    changed = true;
  }
  if (auto name = real_name(device.device_name); name && *name != record->device_name) {
    // The dash's Device Name as its UDP reply reports it wins over the listing's text.
    std::string heard = udp ? udp_name(*udp) : std::string();
    // The listing's name is taken only when the UDP reply has no real name or agrees with it. If
    // the listing says "Kart 7" and the reply "Kart 9", the stored name stays for the UDP sync to
    // set.
    if (is_placeholder(heard) || heard == *name) {
      record->device_name = *name;
      changed = true;
    }
  }
  // Empty metadata says nothing about the vehicle, so the stored one stays. Metadata without
  // "veicolo", or with the unknown name in it, means no vehicle and can clear the stored one.
  if (!device.metadata.empty()) {
    std::string listed;
    if (auto it = device.metadata.find("veicolo"); it != device.metadata.end()) {
      listed = trim(it->second);
      if (listed == UNKNOWN_NAME) listed.clear();
    }
    // The listing shows the vehicle recorded with the last session, which lags behind a
    // write this run made: keep the written one until the dash records a session with it.
    bool lagging = last_saved_vehicle && *last_saved_vehicle != listed;
    // If this run wrote "12" and the listing still shows "7", the record keeps its value; once the
    // listing shows "12" the two agree and listings count again. Without a write in this run the
    // listing is taken directly.
    if (!lagging && listed != record->vehicle) {
      record->vehicle = listed;
      changed = true;
    }
  }
  return changed;
}

bool apply_saved_metadata_to_setup(std::vector<SetupDevice>& setup_devices, const std::string& ip,
                                   const Metadata& saved) {
  SetupDevice* record = find_setup(setup_devices, ip);
  if (!record) return false;
  static const std::pair<const char*, std::string SetupDevice::*> FIELDS[] = {
      {"device", &SetupDevice::device_name},
      {"pilota", &SetupDevice::driver_name},
      {"veicolo", &SetupDevice::vehicle}};
  bool changed = false;
  for (const auto& [key, field] : FIELDS) {
    auto it = saved.find(key);
    // A key absent from the saved settings leaves its field alone, whereas a key with an empty
    // value clears it.
    if (it == saved.end()) continue;
    std::string value = trim(it->second);
    if (value != record->*field) {
      record->*field = std::move(value);
      changed = true;
    }
  }
  return changed;
}

Json make_setup_record(const MychronDevice& device, const std::optional<DiscoveryRecord>& udp) {
  Json record = Json::object();
  // A dash without a known driver name is stored under "Device_" and its address, so the record
  // still has a name to show; an unknown device name is stored empty.
  record["driver_name"] =
      device.driver_name == UNKNOWN_NAME ? "Device_" + device.ip : device.driver_name;
  record["device_name"] = device.device_name == UNKNOWN_NAME ? "" : device.device_name;
  record["ip"] = device.ip;
  record["device_type"] = std::string(descriptor_for(device.kind).word);
  if (udp) {
    if (!udp->mac.empty()) record["mac"] = udp->mac;
    if (!udp->serial.empty()) record["serial"] = udp->serial;
  }
  return record;
}

SetupDevice make_setup_device(const MychronDevice& device,
                              const std::optional<DiscoveryRecord>& udp) {
  // Goes through the stored form, so a new device is read by the same from_json as one loaded from
  // the configuration.
  return SetupDevice::from_json(make_setup_record(device, udp));
}

bool remember_discovered(Json& discovered_devices, const MychronDevice& device,
                         const std::optional<DiscoveryRecord>& udp, const std::string& now_iso,
                         std::size_t max_entries) {
  if (device.ip.empty()) return false;
  if (!discovered_devices.is_array()) discovered_devices = Json::array();
  bool changed = false;
  Json* record = find_record(discovered_devices, device.ip);
  if (!record) {
    // The limit stops new addresses only; a dash already in a full list is still updated below.
    if (discovered_devices.size() >= max_entries) return false;
    discovered_devices.push_back(Json{{"ip", device.ip},
                                      {"driver_name", ""},
                                      {"device_name", ""},
                                      {"device_type", "mychron"},
                                      {"last_seen", now_iso}});
    // The pointer is taken after the append, because growing the array can move its records.
    record = &discovered_devices.back();
    changed = true;
  }
  // Writes a field only when its value differs, which keeps `changed` false for a dash that
  // reports the same again. `last_seen` is set outside this helper for that reason: a new time
  // alone must not cause a save.
  auto update = [&](const char* field, const std::string& value) {
    if (value != record_text(*record, field)) {
      (*record)[field] = value;
      changed = true;
    }
  };
  if (auto name = real_name(device.driver_name)) update("driver_name", *name);
  if (auto name = real_name(device.device_name)) update("device_name", *name);
  update("device_type", std::string(descriptor_for(device.kind).word));
  if (udp && !udp->mac.empty()) update("mac", udp->mac);
  (*record)["last_seen"] = now_iso;
  return changed;
}

void remove_setup_device(Json& setup_devices, const std::string& ip) {
  if (!setup_devices.is_array()) return;
  for (auto it = setup_devices.begin(); it != setup_devices.end(); ++it) {
    if (record_text(*it, "ip") == ip) {
      setup_devices.erase(it);
      // The erase invalidates the loop's iterator, so the function has to leave here.
      return;
    }
  }
}

// ---- DeviceInventory ----------------------------------------------------------------------

namespace {

// A steady clock keeps the spacing of saves right when the system time is changed.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

DeviceInventory::DeviceInventory(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
                                 std::function<double()> clock)
    : engine_(engine),
      events_(std::move(events)),
      clock_(clock ? std::move(clock) : std::function<double()>(steady_seconds)) {}

// Writes out a change that save_inventory put off. The engine is held by reference and must
// therefore outlive this object.
DeviceInventory::~DeviceInventory() {
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    waiting = inventory_save_waiting_;
  }
  if (!waiting) return;
  // An exception leaving a destructor would end the program, so all are caught here.
  try {
    engine_.save_config();
  } catch (...) {
    // the change stays in memory only; nothing is left to tell
  }
}

void DeviceInventory::log(const std::string& text) {
  if (events_) events_->log_line(text);
}

void DeviceInventory::save_and_redraw() {
  engine_.save_config();  // a failed save only prints; the change stays in memory
  if (events_) events_->sidebar_changed();
}

// A missing, empty or malformed list counts as no Setup list. This answer decides whether
// remember_device and remember_devices do anything.
bool DeviceInventory::has_setup_devices() const {
  return engine_.with_config([](const Json& c) {
    const Json setup = Settings::get(c, Settings::setup_devices);
    return setup.is_array() && !setup.empty();
  });
}

bool DeviceInventory::sync_names_from_udp() {
  return sync_names_from(engine_.registry().udp_identities());
}

bool DeviceInventory::sync_name_from_udp(const std::string& ip) {
  std::map<std::string, DiscoveryRecord> replies;
  if (auto heard = engine_.registry().udp_identity(ip)) replies.emplace(ip, std::move(*heard));
  return sync_names_from(replies);
}

bool DeviceInventory::sync_names_from(const std::map<std::string, DiscoveryRecord>& replies) {
  if (replies.empty()) return false;
  std::vector<std::string> lines;
  bool changed = ConfigEdit::edit_setup_devices(engine_, [&](std::vector<SetupDevice>& setup) {
    return sync_setup_names_from_udp(setup, replies, lines);
  });
  // Lines are collected during the edit and logged after it, so the event receiver is not called
  // in the middle of a configuration change.
  for (const auto& line : lines) log(line);
  if (changed) save_and_redraw();
  return changed;
}

bool DeviceInventory::promote_setup_record(const MychronDevice& device) {
  auto udp = engine_.registry().udp_identity(device.ip);
  std::optional<std::string> saved_vehicle;
  {
    // The vehicle is copied out under the mutex, which is released before the configuration is
    // edited, so the two locks are not held together. It is trimmed because promote_setup_entry
    // compares it with a trimmed listing value.
    std::lock_guard lock(mutex_);
    if (auto it = last_saved_metadata_.find(device.ip); it != last_saved_metadata_.end()) {
      if (auto v = it->second.find("veicolo"); v != it->second.end())
        saved_vehicle = trim(v->second);
    }
  }
  bool changed = ConfigEdit::edit_setup_devices(engine_, [&](std::vector<SetupDevice>& setup) {
    return promote_setup_entry(setup, device, udp, saved_vehicle);
  });
  if (changed) save_and_redraw();
  return changed;
}

bool DeviceInventory::apply_saved_settings(const std::string& ip, const Metadata& saved) {
  bool changed = ConfigEdit::edit_setup_devices(engine_, [&](std::vector<SetupDevice>& setup) {
    return apply_saved_metadata_to_setup(setup, ip, saved);
  });
  if (changed) save_and_redraw();
  return changed;
}

bool DeviceInventory::scrub_vehicle_names() {
  bool changed = ConfigEdit::edit_setup_devices(
      engine_, [](std::vector<SetupDevice>& setup) { return zek::scrub_vehicle_names(setup); });
  if (changed) engine_.save_config();
  return changed;
}

bool DeviceInventory::remember_one(const MychronDevice& device) {
  {
    std::lock_guard lock(mutex_);
    // A dash already in the map is always refreshed. With 512 held, a 513th address is turned down
    // here and does not reach the stored list either.
    if (!discovered_.count(device.ip) && discovered_.size() >= DISCOVERED_MAX) return false;
    discovered_[device.ip] = device;
  }
  auto udp = engine_.registry().udp_identity(device.ip);
  auto now = platform::iso_seconds(platform::local_now());
  return ConfigEdit::apply(engine_, [&](Json& c) {
    return remember_discovered(Settings::records(c, Settings::discovered_devices), device, udp,
                               now);
  });
}

void DeviceInventory::save_inventory(bool force) {
  // The interval is at least one second, even if the setting is 0 or negative.
  const double gap = std::max(1.0, engine_.setting(Settings::presence_interval_s));
  const double now = clock_();
  {
    std::lock_guard lock(mutex_);
    // With an interval of 10 and a save at 100, a change at 104 is only marked as waiting, and one
    // at 110 is saved because 10 is not less than 10.
    if (!force && last_inventory_save_ && now - *last_inventory_save_ < gap) {
      inventory_save_waiting_ = true;
      return;
    }
    // The marks are set before the save starts. A change that arrives while the file is being
    // written then finds a recent save and sets the waiting flag again; clearing the flag
    // afterwards would lose it.
    last_inventory_save_ = now;
    inventory_save_waiting_ = false;
  }
  engine_.save_config();
}

void DeviceInventory::remember_device(const MychronDevice& device) {
  if (device.ip.empty() || has_setup_devices()) return;
  if (remember_one(device)) save_inventory(false);
}

void DeviceInventory::remember_devices(const std::vector<MychronDevice>& devices) {
  if (devices.empty() || has_setup_devices()) return;
  bool changed = false;
  for (const auto& device : devices)
    if (!device.ip.empty() && remember_one(device)) changed = true;
  // Forced, because a scan's list is one batch: it is saved now whatever the interval, and it
  // restarts the interval for single dashes.
  if (changed) save_inventory(true);
}

// The flag is read in its own scope because save_inventory locks the same mutex, which cannot be
// locked twice by one thread. Calling too early does no harm: save_inventory checks the interval
// and leaves the change waiting.
void DeviceInventory::flush_saves_if_due() {
  {
    std::lock_guard lock(mutex_);
    if (!inventory_save_waiting_) return;
  }
  save_inventory(false);
}

void DeviceInventory::add_setup_device(const MychronDevice& device) {
  // The dash's discovery reply names its MAC and serial: the record keeps them, so the
  // identity rules can follow the dash when the router gives it another address.
  ConfigEdit::append_setup_device(
      engine_, make_setup_device(device, engine_.registry().udp_identity(device.ip)));
}

// Empties both the live map and the stored list. Clearing only one would leave the two limits
// counting different dashes.
void DeviceInventory::clear_discovered() {
  {
    std::lock_guard lock(mutex_);
    discovered_.clear();
  }
  engine_.set_setting(Settings::discovered_devices, Json::array());
  try {
    engine_.save_config();
  } catch (const std::exception&) {
    // A save that fails (or is blocked this run) leaves the list cleared for this run.
  }
  log("Discovered-device list cleared.");
  if (events_) events_->sidebar_changed();
}

std::string DeviceInventory::friendly_name(const std::string& ip) const {
  // The zek:: prefix is needed to reach the free function, as the plain name would find this
  // method.
  return engine_.with_config(
      [&](const Json& c) { return zek::friendly_name(Settings::get(c, Settings::setup_devices), ip); });
}

void DeviceInventory::note_saved_metadata(const std::string& ip, const Metadata& saved) {
  std::lock_guard lock(mutex_);
  // Replaces the whole entry for the address. After a later write without "veicolo",
  // promote_setup_record knows of no written vehicle and follows the listing again.
  last_saved_metadata_[ip] = saved;
}

// Returns a copy, so callers can go through it without the lock while workers add dashes.
std::map<std::string, MychronDevice> DeviceInventory::discovered_devices() const {
  std::lock_guard lock(mutex_);
  return discovered_;
}

}  // namespace zek
