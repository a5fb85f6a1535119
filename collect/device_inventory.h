#pragma once

// Keeping the names of the dashes current: the Setup list takes device names from UDP
// replies, driver names and vehicles from listings, and what the user saved in the device
// dialogs; without a Setup list the discovered inventory remembers every dash seen.
//
// The pure rules work on the configuration's record lists; DeviceInventory applies them to
// the engine's configuration under its lock and saves, so changes from several worker
// threads never interleave inside one list and no save writes a half-changed list.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"
#include "engine/store/setup_device.h"

namespace zek {

class MychronDownloader;
class CollectorEvents;

using Json = nlohmann::ordered_json;

// ---- Pure rules over the record lists ------------------------------------------------------

// Device names from the latest UDP replies; appends one log line per change.
bool sync_setup_names_from_udp(std::vector<SetupDevice>& setup_devices,
                               const std::map<std::string, DiscoveryRecord>& udp,
                               std::vector<std::string>& log_lines);

// Names (and the vehicle, when the listing read the dash's settings) from a listing.
// `udp` is the dash's latest UDP reply; `last_saved_vehicle` the vehicle this run wrote to
// the dash, if any.
bool promote_setup_entry(std::vector<SetupDevice>& setup_devices, const MychronDevice& device,
                         const std::optional<DiscoveryRecord>& udp,
                         const std::optional<std::string>& last_saved_vehicle);

// After a successful settings write: device / driver / vehicle as saved, cleared included.
bool apply_saved_metadata_to_setup(std::vector<SetupDevice>& setup_devices, const std::string& ip,
                                   const Metadata& saved);

// A new Setup record for a dash found outside the list, as stored and as a SetupDevice.
Json make_setup_record(const MychronDevice& device, const std::optional<DiscoveryRecord>& udp);
SetupDevice make_setup_device(const MychronDevice& device,
                              const std::optional<DiscoveryRecord>& udp);

// Dashes the discovered inventory holds at most (far above any paddock): replies from
// thousands of addresses must not grow the configuration without end.
inline constexpr std::size_t DISCOVERED_MAX = 512;

// Updates or appends the dash in the discovered inventory and stamps `last_seen`; a new dash
// is not appended once the list holds `max_entries`.
// Gives true when something other than `last_seen` changed (only then is it worth saving).
bool remember_discovered(Json& discovered_devices, const MychronDevice& device,
                         const std::optional<DiscoveryRecord>& udp, const std::string& now_iso,
                         std::size_t max_entries = DISCOVERED_MAX);

// Removes the first Setup record with this address, in place.
void remove_setup_device(Json& setup_devices, const std::string& ip);

// ---- Applied to the engine's configuration ----------------------------------------------------

class DeviceInventory {
 public:
  using LogFn = std::function<void(const std::string&)>;

  // `clock` (seconds, steady) spaces the inventory's saves; tests hand in their own.
  DeviceInventory(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
                  std::function<double()> clock = {});
  // Saves a change still waiting (see remember_device).
  ~DeviceInventory();
  DeviceInventory(const DeviceInventory&) = delete;
  DeviceInventory& operator=(const DeviceInventory&) = delete;

  bool sync_names_from_udp();
  // The same for the one address that just answered.
  bool sync_name_from_udp(const std::string& ip);
  bool promote_setup_record(const MychronDevice& device);
  bool apply_saved_settings(const std::string& ip, const Metadata& saved);
  // Start-up clean-up of device names that hold the kart number.
  bool scrub_vehicle_names();
  // Without a Setup list: remembers the dash in the live map and the stored inventory. The
  // heartbeat hears dashes one by one, possibly thousands in a round: the configuration is
  // saved at most once per heartbeat interval; a change within it waits for the next save
  // (the next change after the interval, flush_saves_if_due, any other save, or the end).
  void remember_device(const MychronDevice& device);
  // A scan's list: remembered together, saved once.
  void remember_devices(const std::vector<MychronDevice>& devices);
  // Saves a waiting change once the interval since the last save has passed.
  void flush_saves_if_due();
  void clear_discovered();
  // Appends a Setup record for this dash (with the MAC and serial of its discovery reply, if
  // any); the caller saves.
  void add_setup_device(const MychronDevice& device);

  std::string friendly_name(const std::string& ip) const;
  bool has_setup_devices() const;

  // Settings this run wrote successfully to a dash (the device dialogs fill it).
  void note_saved_metadata(const std::string& ip, const Metadata& saved);
  // Dashes seen during this run.
  std::map<std::string, MychronDevice> discovered_devices() const;

 private:
  void save_and_redraw();
  void log(const std::string& text);
  bool sync_names_from(const std::map<std::string, DiscoveryRecord>& replies);
  // Applies one dash to the live map and the stored list; true when worth a save.
  bool remember_one(const MychronDevice& device);
  // Saves now unless the last inventory save is younger than the heartbeat interval (then
  // the change waits); with `force`, saves now.
  void save_inventory(bool force);

  MychronDownloader& engine_;
  std::shared_ptr<CollectorEvents> events_;
  std::function<double()> clock_;
  mutable std::mutex mutex_;  // guards the two maps and the save marks below
  std::map<std::string, MychronDevice> discovered_;
  std::map<std::string, Metadata> last_saved_metadata_;
  std::optional<double> last_inventory_save_;
  bool inventory_save_waiting_ = false;
};

}  // namespace zek
