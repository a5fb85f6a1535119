/*
 * Keeps one badge per address and merges two sources into it: scans and transfers propose states,
 * and heartbeat events record verdicts in `presence_`. Online and offline proposals go through the
 * gate, which lets a recorded verdict win while the heartbeat is available; ongoing and wedged
 * have their own rules in each method. One mutex guards the badges, verdicts, pause state and
 * notice set. Most hooks run under it, but the arrival hook is called after it is released.
 */
#include "collect/live_presence.h"

#include <utility>

#include "collect/device_inventory.h"
#include "engine/mychron_downloader.h"

namespace zek {

Badge chip_status_to_badge(ChipStatus status) {
  switch (status) {
    case ChipStatus::fetching:
      return Badge::ongoing;
    case ChipStatus::ok:
    case ChipStatus::slow:
      return Badge::online;
    case ChipStatus::timeout:
      return Badge::offline;
  }
  // Reached only by a value outside the named states; it counts as offline.
  return Badge::offline;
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
  // No driver name (none set, or the dash's "Unknown"): the address stands in for it.
  const std::string name = is_placeholder(device.driver_name) ? device.ip : device.driver_name;
  return "\U0001F4E1  " + name + "  \u00B7  " + device.ip;
}

LivePresence::LivePresence(Hooks hooks, MychronDownloader* engine, DeviceInventory* inventory)
    : hooks_(std::move(hooks)), engine_(engine), inventory_(inventory) {}

Badge LivePresence::badge(const std::string& ip) const {
  std::lock_guard lock(mutex_);
  auto it = device_status_.find(ip);
  return it == device_status_.end() ? Badge::offline : it->second;
}

std::map<std::string, Badge> LivePresence::badges() const {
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

// Locks for outside callers. Methods that already hold `mutex_` call `gate` directly, because a
// std::mutex must not be locked twice by the same thread.
Badge LivePresence::gated(const std::string& ip, Badge proposed) const {
  std::lock_guard lock(mutex_);
  return gate(ip, proposed);
}

// The one gate (`_presence_badge`) for online and offline proposals.
Badge LivePresence::gate(const std::string& ip, Badge proposed) const {
  // Ongoing and wedged are not reachability claims, so no verdict may replace them here.
  if (proposed != Badge::online && proposed != Badge::offline) return proposed;
  // `presence_` keeps its old verdicts through a pause, so they must not be consulted until the
  // heartbeat is available again.
  if (!presence_available_) return proposed;
  auto it = presence_.find(ip);
  if (it == presence_.end()) return proposed;
  // Example: a scan proposes online but the last verdict was false, so the badge becomes offline.
  return it->second ? Badge::online : Badge::offline;
}

void LivePresence::set(const std::string& ip, Badge state) { device_status_[ip] = state; }

bool LivePresence::auto_job(const std::string& ip) const {
  return hooks_.has_auto_job && hooks_.has_auto_job(ip);
}

void LivePresence::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

void LivePresence::redraw() const {
  if (hooks_.sidebar_changed) hooks_.sidebar_changed();
}

void LivePresence::scan_status(const std::string& ip, ChipStatus status) {
  std::lock_guard lock(mutex_);
  auto it = device_status_.find(ip);
  // A scan status does not clear wedged; that takes a device count, a good listing or an auto mode
  // write.
  if (it != device_status_.end() && it->second == Badge::wedged) return;
  Badge state = gate(ip, chip_status_to_badge(status));
  // Tested after the gate, on its result: a timeout for a dash the heartbeat holds online comes
  // out online, and then ongoing if auto mode has a job there.
  if (state == Badge::online && auto_job(ip)) state = Badge::ongoing;
  set(ip, state);
  redraw();
}

void LivePresence::device_chips(const std::vector<MychronDevice>& devices) {
  std::lock_guard lock(mutex_);
  if (inventory_) inventory_->remember_devices(devices);
  for (const auto& device : devices) {
    auto it = device_status_.find(device.ip);
    const Badge current = it == device_status_.end() ? Badge::offline : it->second;
    if (current == Badge::wedged) continue;
    // Ongoing is kept only while a job backs it. One left behind by a finished fetch falls through
    // and is replaced.
    if (current == Badge::ongoing && auto_job(device.ip)) continue;
    set(device.ip, gate(device.ip, device.connected ? Badge::online : Badge::offline));
  }
  redraw();
}

void LivePresence::device_count(const std::vector<MychronDevice>& devices) {
  std::lock_guard lock(mutex_);
  if (inventory_) inventory_->remember_devices(devices);
  for (const auto& device : devices) {
    auto it = device_status_.find(device.ip);
    // Unlike `device_chips`, there is no wedged test here: being found is enough to replace that
    // badge.
    if (it != device_status_.end() && it->second == Badge::ongoing && auto_job(device.ip)) continue;
    set(device.ip, gate(device.ip, Badge::online));
  }
  redraw();
}

void LivePresence::device_recovered(const std::string& ip) {
  std::lock_guard lock(mutex_);
  auto it = device_status_.find(ip);
  if (it == device_status_.end() || it->second != Badge::wedged) return;
  // Written without the gate, so a verdict in `presence_` does not affect it.
  it->second = Badge::online;
  redraw();
}

void LivePresence::auto_badge(const std::string& ip, Badge state) {
  std::lock_guard lock(mutex_);
  set(ip, gate(ip, state));
  redraw();
}

void LivePresence::presence_event(PresenceChange change, const std::string& ip,
                                  const DiscoveryRecord& record,
                                  std::optional<bool> monitor_online) {
  // These two changes return before `presence_` is written. Until an online or offline event
  // arrives, a newly heard dash has no verdict and scan proposals pass the gate unchanged.
  if (change == PresenceChange::first_seen || change == PresenceChange::renamed) {
    _on_presence_first_seen(ip, record);
    return;
  }
  // A dash heard for the first time a moment ago may still wait for its save.
  if (inventory_) inventory_->flush_saves_if_due();
  const bool online = change == PresenceChange::online;
  bool verdict = false;
  {
    // This scope releases the lock before the arrival hook below, which may call back into this
    // object and would otherwise deadlock.
    std::lock_guard lock(mutex_);
    // The monitor's current view outranks the event. An online event with a monitor view of false
    // stores false and starts no arrival; without a monitor view the event decides.
    verdict = monitor_online.value_or(online);
    // Stored even when the badge is ongoing or wedged and stays as it is, so the next gated
    // proposal already uses the new verdict.
    presence_[ip] = verdict;
    auto it = device_status_.find(ip);
    if (it == device_status_.end() ||
        (it->second != Badge::ongoing && it->second != Badge::wedged)) {
      set(ip, verdict ? Badge::online : Badge::offline);
      redraw();
    }
  }
  // The monitor reports "online" on a change only: the dash has just arrived.
  if (online && verdict && hooks_.arrived) hooks_.arrived(ip);
}

void LivePresence::presence_availability(bool available, const std::string& reason) {
  std::lock_guard lock(mutex_);
  presence_available_ = available;
  if (!available) {
    // A repeated report of the same reason logs nothing: "rs3", "rs3", "error" gives two lines.
    if (presence_paused_ && presence_pause_reason_ == reason) return;
    presence_paused_ = true;
    presence_pause_reason_ = reason;
    log(presence_pause_message(reason));
    return;
  }
  // The earlier value is needed to log only transitions to or from the shared port. When a pause
  // ends, the resume line is logged instead of either.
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
  // Badges set from scans during a pause give way to the stored verdicts again, except where a
  // transfer or a wedged dash owns the badge.
  for (const auto& [ip, online] : presence_) {
    auto it = device_status_.find(ip);
    if (it != device_status_.end() && (it->second == Badge::ongoing || it->second == Badge::wedged))
      continue;
    device_status_[ip] = online ? Badge::online : Badge::offline;
  }
  redraw();
}

// Called without `mutex_` held, so the engine, the inventory and the owned-address hook run
// outside the lock; it is taken only for the final redraw.
void LivePresence::_on_presence_first_seen(const std::string& ip, const DiscoveryRecord& record) {
  // Only the heartbeat's own reply is used: no connection to the dash is opened here.
  if (engine_) {
    engine_->registry().set_kind(ip, DeviceKind::mychron);
    // The heartbeat also hears replies nobody asked for: those never move a record.
    if (!record.mac.empty())
      engine_->reconcile_device_identity(ip, record.mac,
                                          engine_->udp_reply_answered_probe(ip)
                                              ? UdpEvidence::answered_probe
                                              : UdpEvidence::unsolicited);
  }
  // Only this dash's name: the rest of the Setup list is synced by the scans and the ticks.
  if (inventory_) inventory_->sync_name_from_udp(ip);
  // With an address list in force the dash is not added to the inventory here, and no redraw is
  // asked for.
  if (hooks_.owned_ips && !hooks_.owned_ips().empty()) return;  // a partitioned laptop
  if (inventory_) {
    auto known = inventory_->discovered_devices();
    auto it = known.find(ip);
    // Starts from the known record, so that remembering the dash changes only its device name and
    // keeps the other fields.
    MychronDevice device = it == known.end() ? MychronDevice(ip) : it->second;
    if (!record.device_name.empty()) device.device_name = record.device_name;
    inventory_->remember_device(device);
  }
  std::lock_guard lock(mutex_);
  redraw();
}

bool LivePresence::claim_new_device_notice(const std::string& ip) {
  std::lock_guard lock(mutex_);
  // Test and insert are one step under the lock, so of two threads asking for the same address
  // only one gets true.
  return toast_seen_ips_.insert(ip).second;
}

}  // namespace zek
