#pragma once

// The dashes' badges ("Online", "Ongoing", "Offline", "RESTART DASH") and the live presence
// behind them, without widgets. Two kinds of evidence feed a badge: the UDP heartbeat (the
// presence monitor) and the scans, listings and transfers of the collector and auto mode.
// While the heartbeat works and has heard a dash, its online/offline verdict wins over what
// a scan proposes (`_presence_badge` is the one gate for those two states); "ongoing" and
// "wedged" are set by the transfer paths and survive heartbeat updates.
//
// The window calls every method on its own thread. The command line calls them from the
// heartbeat's threads, so every method takes the object's lock; the hooks run under it and
// must not call back into this object.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collect/states.h"
#include "engine/discovery/presence_change.h"
#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"

namespace zek {

class MychronDownloader;
class DeviceInventory;

// A scan status as a badge: fetching is ongoing; ok and slow are online; timeout offline.
Badge chip_status_to_badge(ChipStatus status);

// The log line for a heartbeat that lost its socket, by the reason it gave.
std::string presence_pause_message(const std::string& reason);

// The text of a new-device notice: the dash's driver name, or its address when unknown.
std::string new_device_notice_text(const MychronDevice& device);

class LivePresence {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;           // a log line
    std::function<void()> sidebar_changed;                 // redraw the badges
    std::function<bool(const std::string&)> has_auto_job;  // auto mode transfers for ip
    std::function<std::vector<std::string>()> owned_ips;   // Setup or owned addresses
    // The heartbeat heard a dash come online (first seen or back from offline). Called
    // outside this object's lock, so it may start work that reports back here.
    std::function<void(const std::string&)> arrived = {};
  };

  // Without an engine (tests of the badge rules) first-seen handling only records the dash.
  LivePresence(Hooks hooks, MychronDownloader* engine = nullptr,
               DeviceInventory* inventory = nullptr);

  // ---- Reading ---------------------------------------------------------------------------
  // The badge shown for a dash; an address without entry shows offline.
  Badge badge(const std::string& ip) const;
  std::map<std::string, Badge> badges() const;
  bool presence_available() const;
  bool presence_paused() const;
  // Online/offline proposals give way to the heartbeat's verdict when it is available and has
  // reported the dash; any other proposal passes.
  Badge gated(const std::string& ip, Badge proposed) const;

  // ---- Scan evidence ---------------------------------------------------------------------
  void scan_status(const std::string& ip, ChipStatus status);
  // A scan's device list (Setup mode): each badge from its connected mark.
  void device_chips(const std::vector<MychronDevice>& devices);
  // A scan without Setup found these dashes, each online (this replaces wedged).
  void device_count(const std::vector<MychronDevice>& devices);
  // A good single-dash listing: wedged becomes online.
  void device_recovered(const std::string& ip);
  // Auto mode's badge writes: ongoing when a transfer job starts, online (gated) when it
  // ends, wedged after a handshake failure on a dash that still answers pings.
  void auto_badge(const std::string& ip, Badge state);

  // ---- Heartbeat evidence ----------------------------------------------------------------
  // `monitor_online` is the monitor's current view of the address (is_online), absent
  // without a monitor.
  void presence_event(PresenceChange change, const std::string& ip, const DiscoveryRecord& record,
                      std::optional<bool> monitor_online);
  void presence_availability(bool available, const std::string& reason);

  // ---- New-device notices ------------------------------------------------------------------
  // True the first time in this run a notice is asked for this dash; false afterwards.
  bool claim_new_device_notice(const std::string& ip);

 private:
  friend struct LivePresenceTestAccess;

  // A dash answered the heartbeat for the first time in this run, or with a new name.
  void _on_presence_first_seen(const std::string& ip, const DiscoveryRecord& record);
  void set(const std::string& ip, Badge state);  // caller holds mutex_
  Badge gate(const std::string& ip, Badge proposed) const;
  bool auto_job(const std::string& ip) const;
  void log(const std::string& text) const;
  void redraw() const;

  Hooks hooks_;
  MychronDownloader* engine_;
  DeviceInventory* inventory_;

  mutable std::mutex mutex_;
  std::map<std::string, Badge> device_status_;
  std::map<std::string, bool> presence_;  // _presence
  bool presence_available_ = false;
  bool presence_paused_ = false;
  std::string presence_pause_reason_;
  bool presence_shared_ = false;
  std::set<std::string> toast_seen_ips_;
};

}  // namespace zek
