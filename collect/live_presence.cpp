#include "collect/live_presence.h"

#include <utility>

#include "collect/device_inventory.h"
#include "engine/mychron_downloader.h"

namespace zek {

std::string chip_status_to_badge(const std::string& status) {
  if (status == badge::ONLINE || status == badge::ONGOING || status == badge::OFFLINE)
    return status;
  if (status == "fetching") return badge::ONGOING;
  if (status == "ok" || status == "slow") return badge::ONLINE;
  return badge::OFFLINE;
}

std::string presence_pause_message(const std::string& reason) {
  if (reason == "rs3")
    return "Live status paused while Race Studio 3 is open (it needs UDP port 36002). "
           "Falling back to scan-based status.";
  if (reason == "error")
    return "Live status paused: network error on UDP port 36002; retrying. Falling back to "
           "scan-based status.";
  return "Live status paused: UDP port 36002 is in use by another program (another copy of "
         "ZEK?). Falling back to scan-based status.";
}

std::string new_device_notice_text(const MychronDevice& device) {
  const std::string name = device.driver_name == UNKNOWN_NAME ? device.ip : device.driver_name;
  return "\U0001F4E1  " + name + "  \u00B7  " + device.ip;
}

std::string badge_label(const std::string& state) {
  if (state == badge::ONLINE) return "Online";
  if (state == badge::ONGOING) return "Ongoing";
  if (state == badge::WEDGED) return "RESTART DASH";
  return "Offline";
}

LivePresence::LivePresence(Hooks hooks, MychronDownloader* engine, DeviceInventory* inventory)
    : hooks_(std::move(hooks)), engine_(engine), inventory_(inventory) {}

std::string LivePresence::badge(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  auto it = device_status_.find(ip);
  return it == device_status_.end() ? badge::OFFLINE : it->second;
}

std::map<std::string, std::string> LivePresence::badges() const {
  std::lock_guard lock(mutex_);
  return device_status_;
}

bool LivePresence::presence_available() const {
  std::lock_guard lock(mutex_);
  return presence_available_;
}

bool LivePresence::presence_paused() const {
  std::lock_guard lock(mutex_);
  return presence_paused_;
}

std::string LivePresence::_presence_badge(const std::string& ip,
                                          const std::string& proposed) const {
  std::lock_guard lock(mutex_);
  return gate(ip, proposed);
}

std::string LivePresence::gate(const std::string& ip, const std::string& proposed) const {
  if (proposed != badge::ONLINE && proposed != badge::OFFLINE) return proposed;
  if (!presence_available_) return proposed;
  auto it = presence_.find(ip);
  if (it == presence_.end()) return proposed;
  return it->second ? badge::ONLINE : badge::OFFLINE;
}

void LivePresence::set(const std::string& ip, const std::string& state) {
  device_status_[ip] = state;
}

bool LivePresence::auto_job(const std::string& ip) const {
  return hooks_.has_auto_job && hooks_.has_auto_job(ip);
}

void LivePresence::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

void LivePresence::redraw() const {
  if (hooks_.sidebar_changed) hooks_.sidebar_changed();
}

void LivePresence::_update_chip_status(const std::string& ip, const std::string& status) {
  std::lock_guard lock(mutex_);
  auto it = device_status_.find(ip);
  if (it != device_status_.end() && it->second == badge::WEDGED) return;
  std::string state = gate(ip, chip_status_to_badge(status));
  if (state == badge::ONLINE && auto_job(ip)) state = badge::ONGOING;
  set(ip, state);
  redraw();
}

void LivePresence::_update_device_chips(const std::vector<MychronDevice>& devices) {
  std::lock_guard lock(mutex_);
  for (const auto& device : devices) {
    if (inventory_) inventory_->_remember_discovered_device(device);
    auto it = device_status_.find(device.ip);
    const std::string current = it == device_status_.end() ? badge::OFFLINE : it->second;
    if (current == badge::WEDGED) continue;
    if (current == badge::ONGOING && auto_job(device.ip)) continue;
    set(device.ip, gate(device.ip, device.connected ? badge::ONLINE : badge::OFFLINE));
  }
  redraw();
}

void LivePresence::_update_device_count(const std::vector<MychronDevice>& devices) {
  std::lock_guard lock(mutex_);
  for (const auto& device : devices) {
    if (inventory_) inventory_->_remember_discovered_device(device);
    auto it = device_status_.find(device.ip);
    if (it != device_status_.end() && it->second == badge::ONGOING && auto_job(device.ip))
      continue;
    set(device.ip, gate(device.ip, badge::ONLINE));
  }
  redraw();
}

void LivePresence::_mark_device_recovered(const std::string& ip) {
  std::lock_guard lock(mutex_);
  auto it = device_status_.find(ip);
  if (it == device_status_.end() || it->second != badge::WEDGED) return;
  it->second = badge::ONLINE;
  redraw();
}

void LivePresence::auto_badge(const std::string& ip, const std::string& state) {
  std::lock_guard lock(mutex_);
  set(ip, state == badge::ONLINE || state == badge::OFFLINE ? gate(ip, state) : state);
  redraw();
}

void LivePresence::_on_presence_event(const std::string& kind, const std::string& ip,
                                      const DiscoveryRecord& record,
                                      std::optional<bool> monitor_online) {
  if (kind == "first_seen" || kind == "renamed") {
    _on_presence_first_seen(ip, record);
    return;
  }
  if (kind != badge::ONLINE && kind != badge::OFFLINE) return;
  std::lock_guard lock(mutex_);
  const bool verdict = monitor_online.value_or(kind == badge::ONLINE);
  presence_[ip] = verdict;
  auto it = device_status_.find(ip);
  if (it != device_status_.end() &&
      (it->second == badge::ONGOING || it->second == badge::WEDGED))
    return;
  set(ip, verdict ? badge::ONLINE : badge::OFFLINE);
  redraw();
}

void LivePresence::_on_presence_availability(bool available, const std::string& reason) {
  std::lock_guard lock(mutex_);
  presence_available_ = available;
  if (!available) {
    if (presence_paused_ && presence_pause_reason_ == reason) return;
    presence_paused_ = true;
    presence_pause_reason_ = reason;
    log(presence_pause_message(reason));
    return;
  }
  const bool was_shared = presence_shared_;
  presence_shared_ = reason == "shared";
  if (presence_paused_) {
    presence_paused_ = false;
    presence_pause_reason_.clear();
    log("Live status resumed.");
  } else if (presence_shared_ && !was_shared) {
    log("UDP port 36002 is in use (Race Studio 3 open?) — live status continues on a "
        "separate UDP port.");
  } else if (!presence_shared_ && was_shared) {
    log("Live status back on UDP port 36002.");
  }
  for (const auto& [ip, online] : presence_) {
    auto it = device_status_.find(ip);
    if (it != device_status_.end() &&
        (it->second == badge::ONGOING || it->second == badge::WEDGED))
      continue;
    device_status_[ip] = online ? badge::ONLINE : badge::OFFLINE;
  }
  redraw();
}

void LivePresence::_on_presence_first_seen(const std::string& ip,
                                           const DiscoveryRecord& record) {
  // Only the heartbeat's own reply is used: no connection to the dash is opened here.
  if (engine_) {
    engine_->_detected_types.set(ip, "mychron");
    if (!record.mac.empty()) engine_->_reconcile_device_identity(ip, record.mac);
  }
  if (inventory_) inventory_->_sync_names_from_udp();
  if (hooks_.owned_ips && !hooks_.owned_ips().empty()) return;  // a partitioned laptop
  if (inventory_) {
    auto known = inventory_->discovered_devices();
    auto it = known.find(ip);
    MychronDevice device = it == known.end() ? MychronDevice(ip) : it->second;
    if (!record.device_name.empty()) device.device_name = record.device_name;
    inventory_->_remember_discovered_device(device);
  }
  std::lock_guard lock(mutex_);
  redraw();
}

bool LivePresence::claim_new_device_notice(const std::string& ip) {
  std::lock_guard lock(mutex_);
  return toast_seen_ips_.insert(ip).second;
}

}  // namespace zek
