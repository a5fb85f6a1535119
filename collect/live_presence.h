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

#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"

namespace zek {

class MychronDownloader;
class DeviceInventory;

namespace badge {
inline constexpr const char* ONLINE = "online";
inline constexpr const char* ONGOING = "ongoing";
inline constexpr const char* OFFLINE = "offline";
inline constexpr const char* WEDGED = "wedged";
}  // namespace badge

// A scan status ("fetching", "ok", "slow", "timeout") as a badge state; badge states pass.
std::string chip_status_to_badge(const std::string& status);

// The log line for a heartbeat that lost its socket, by the reason it gave.
std::string presence_pause_message(const std::string& reason);

// The text of a new-device notice: the dash's driver name, or its address when unknown.
std::string new_device_notice_text(const MychronDevice& device);

// The label a badge state shows.
std::string badge_label(const std::string& state);

class LivePresence {
 public:
  struct Hooks {
    std::function<void(const std::string&)> log;             // a log line
    std::function<void()> sidebar_changed;                   // redraw the badges
    std::function<bool(const std::string&)> has_auto_job;    // auto mode transfers for ip
    std::function<std::vector<std::string>()> owned_ips;     // Setup or owned addresses
  };

  // Without an engine (tests of the badge rules) first-seen handling only records the dash.
  LivePresence(Hooks hooks, MychronDownloader* engine = nullptr,
               DeviceInventory* inventory = nullptr);

  // ---- Reading ---------------------------------------------------------------------------
  // The badge shown for a dash; an address without entry shows "offline".
  std::string badge(const std::string& ip) const;
  std::map<std::string, std::string> badges() const;
  bool presence_available() const;
  bool presence_paused() const;

  // ---- The gate ----------------------------------------------------------------------------
  // "online"/"offline" proposals give way to the heartbeat's verdict when it is available and
  // has reported the dash; any other proposal passes.
  std::string _presence_badge(const std::string& ip, const std::string& proposed) const;

  // ---- Scan evidence ---------------------------------------------------------------------
  void _update_chip_status(const std::string& ip, const std::string& status);
  // A scan's device list (Setup mode): each badge from its connected mark.
  void _update_device_chips(const std::vector<MychronDevice>& devices);
  // A scan without Setup found these dashes, each online (this replaces "wedged").
  void _update_device_count(const std::vector<MychronDevice>& devices);
  // A good single-dash listing: "wedged" becomes "online".
  void _mark_device_recovered(const std::string& ip);
  // Auto mode's badge writes: "ongoing" when a transfer job starts, "online" (gated) when it
  // ends, "wedged" after a handshake failure on a dash that still answers pings.
  void auto_badge(const std::string& ip, const std::string& state);

  // ---- Heartbeat evidence ----------------------------------------------------------------
  // `monitor_online` is the monitor's current view of the address (is_online), absent
  // without a monitor. Kinds other than online/offline/first_seen/renamed are ignored.
  void _on_presence_event(const std::string& kind, const std::string& ip,
                          const DiscoveryRecord& record,
                          std::optional<bool> monitor_online);
  void _on_presence_availability(bool available, const std::string& reason);
  // A dash answered the heartbeat for the first time in this run, or with a new name.
  void _on_presence_first_seen(const std::string& ip, const DiscoveryRecord& record);

  // ---- New-device notices ------------------------------------------------------------------
  // True the first time in this run a notice is asked for this dash; false afterwards.
  bool claim_new_device_notice(const std::string& ip);

 private:
  void set(const std::string& ip, const std::string& state);  // caller holds mutex_
  std::string gate(const std::string& ip, const std::string& proposed) const;
  bool auto_job(const std::string& ip) const;
  void log(const std::string& text) const;
  void redraw() const;

  Hooks hooks_;
  MychronDownloader* engine_;
  DeviceInventory* inventory_;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> device_status_;  // _device_status
  std::map<std::string, bool> presence_;              // _presence
  bool presence_available_ = false;
  bool presence_paused_ = false;
  std::string presence_pause_reason_;
  bool presence_shared_ = false;
  std::set<std::string> toast_seen_ips_;  // _toast_seen_ips
};

}  // namespace zek
