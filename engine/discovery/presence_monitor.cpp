/*
 * Keeps an online or offline state per address from two inputs: replies, which on_reply handles as
 * they land, and silence, which evaluate counts once per heartbeat round. Both change tracked_
 * under mutex_, collect events meanwhile and hand them to _emit after unlocking. The heartbeat
 * thread repeats run_round, which judges the previous probe before sending the next one to the
 * addresses from targets. A second mutex, stop_mutex_, covers only stopping and the pause between
 * rounds, and a shared link cuts replies off from a monitor being destroyed.
 */
#include "engine/discovery/presence_monitor.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <set>

#include "engine/discovery/scan_plan.h"
#include "platform/thread_name.h"

namespace zek {
namespace {

using Json = ConfigStore::Json;

// Always yields 1 to 1000000: 0.5 becomes 1, 2.9 becomes 2, and the upper cap keeps a huge setting
// within the range of int for the cast.
int offline_after_from(const ConfigStore& config) {
  const double n = config.setting(Settings::presence_offline_after_misses);
  return n < 1.0 ? 1 : static_cast<int>(std::min(n, 1e6));
}

// The "ip" of each object entry of a configuration list that has one.
void append_record_ips(const Json& list, std::vector<std::string>& out) {
  if (!list.is_array()) return;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    auto it = entry.find("ip");
    if (it == entry.end() || !it->is_string()) continue;
    if (auto ip = it->get<std::string>(); !ip.empty()) out.push_back(ip);
  }
}

std::vector<std::string> text_entries(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list)
    if (entry.is_string() && !entry.get<std::string>().empty()) out.push_back(entry.get<std::string>());
  return out;
}

}  // namespace

PresenceMonitor::PresenceMonitor(const ConfigStore& config, std::shared_ptr<ConnLog> log,
                                 AimUdpService& service, PresenceEventCallback on_event)
    : PresenceMonitor(config, std::move(log), service, std::move(on_event), Options{}) {}

// Members are initialized in declaration order, so interval_s reads options.min_interval_s before
// options is moved into options_. A null log is replaced by a NullConnLog, which is why log_ is
// used without a check elsewhere.
PresenceMonitor::PresenceMonitor(const ConfigStore& config, std::shared_ptr<ConnLog> log,
                                 AimUdpService& service, PresenceEventCallback on_event,
                                 Options options)
    : interval_s(std::max(options.min_interval_s, config.setting(Settings::presence_interval_s))),
      offline_after(offline_after_from(config)),
      config_(config),
      log_(log ? std::move(log) : std::make_shared<NullConnLog>()),
      service_(service),
      on_event_(std::move(on_event)),
      options_(std::move(options)),
      link_(std::make_shared<ListenerLink>()) {
  if (!options_.clock) options_.clock = monotonic_seconds;
  if (!options_.plan)
    options_.plan = [](const std::string& subnet, const std::optional<std::string>& own_ip,
                       const std::vector<std::string>& cached) {
      return plan_scan_ips(subnet, own_ip, cached, PRESENCE_PLAN_BUDGET).first;
    };
  link_->monitor = this;
  // Registered last, when all members are ready, since a reply may arrive at once. The listener
  // owns a share of the link, so the mutex it locks outlives the monitor. The link stays locked
  // while on_reply runs, which is what the destructor waits on.
  service_.add_reply_listener([link = link_](const std::string& address, const DiscoveryRecord& r) {
    std::lock_guard lock(link->mutex);
    if (link->monitor) link->monitor->on_reply(address, r);
  });
}

PresenceMonitor::~PresenceMonitor() {
  // The heartbeat is ended first; only then is the link cleared, after which later replies find no
  // monitor and are ignored.
  stop();
  std::lock_guard lock(link_->mutex);  // waits for a reply being handled right now
  link_->monitor = nullptr;
}

bool PresenceMonitor::is_online(const std::string& address) const {
  std::lock_guard lock(mutex_);
  auto it = tracked_.find(address);
  return it != tracked_.end() && it->second.online;
}

std::map<std::string, PresenceEntry> PresenceMonitor::tracked() const {
  std::lock_guard lock(mutex_);
  return tracked_;
}

// Events are gathered under mutex_ and sent after it is released, so a callback may call is_online
// or tracked without locking the same mutex twice.
void PresenceMonitor::on_reply(const std::string& address, const DiscoveryRecord& record) {
  std::vector<Event> events;
  {
    std::lock_guard lock(mutex_);
    auto it = tracked_.find(address);
    if (it == tracked_.end() && tracked_.size() >= PRESENCE_TRACKED_MAX) {
      // Replies from that many addresses are a flood, not a paddock: room is made only by
      // forgetting an address that has gone offline.
      auto gone = std::find_if(tracked_.begin(), tracked_.end(),
                               [](const auto& entry) { return !entry.second.online; });
      if (gone == tracked_.end()) return;
      // Erasing from a std::map leaves its end iterator valid, so `it` still says "not tracked"
      // and the new address is inserted below.
      tracked_.erase(gone);
    }
    if (it == tracked_.end()) {
      tracked_.emplace(address, PresenceEntry{true, 0, true, record});
      events.emplace_back(PresenceChange::first_seen, address, record);
      events.emplace_back(PresenceChange::online, address, record);
    } else {
      PresenceEntry& entry = it->second;
      // Compared before entry.info is overwritten. A dash that returns under a new name therefore
      // reports renamed first, then online.
      if (record.device_name != entry.info.device_name)
        events.emplace_back(PresenceChange::renamed, address, record);
      entry.seen = true;
      entry.misses = 0;
      entry.info = record;
      if (!entry.online) {
        entry.online = true;
        events.emplace_back(PresenceChange::online, address, record);
      }
    }
  }
  _emit(events);
}

void PresenceMonitor::evaluate() {
  std::vector<Event> events;
  {
    std::lock_guard lock(mutex_);
    for (auto& [address, entry] : tracked_) {
      // A reply since the last evaluation uses up the flag and counts no miss. With offline_after
      // 3, one reply followed by silence gives: flag cleared, misses 1, misses 2, misses 3 and
      // offline.
      if (entry.seen) {
        entry.seen = false;
        continue;
      }
      ++entry.misses;
      // Misses go on growing while an address is offline; the online test keeps the event from
      // being sent again each round.
      if (entry.online && entry.misses >= offline_after) {
        entry.online = false;
        events.emplace_back(PresenceChange::offline, address, entry.info);
      }
    }
  }
  _emit(events);
}

// Runs on whichever thread caused the change, the heartbeat or the one delivering replies. The log
// entry is written before the callback, and also when there is no callback.
void PresenceMonitor::_emit(const std::vector<Event>& events) {
  for (const auto& [change, address, record] : events) {
    log_->event("presence." + std::string(presence_change_word(change)), address,
                {{"name", record.device_name}});
    if (!on_event_) continue;
    try {
      on_event_(change, address, record);
    } catch (...) {
      // The window's handler failing must not stop the heartbeat or the receive thread.
    }
  }
}

void PresenceMonitor::run_round() {
  // While the socket is out, nothing was probed, so silence proves nothing.
  if (service_.available() != true) {
    // Makes the first round after the outage skip evaluate, so no address collects a miss for a
    // probe that was sent before it.
    probe_pending_ = false;
    return;
  }
  // Judging comes before the new probe, so replies had the whole pause to arrive. The first round
  // has nothing to judge.
  if (probe_pending_) evaluate();
  const auto addresses = targets();
  // A reply answers this round's probe until the next round probes again; never less than a
  // sweep's window, so a dash slow to answer a short round is not taken for a stranger.
  service_.probe(
      addresses,
      [this] {
        // Takes stop_mutex_, so heartbeat_loop must not hold it during a round: a call on that
        // thread would lock it twice.
        std::lock_guard lock(stop_mutex_);
        return stopping_;
      },
      std::max(interval_s, Timings{}.udp_sweep_window_s));
  probe_pending_ = true;
  ++rounds_;
  if (rounds_ % PRESENCE_SUMMARY_EVERY_ROUNDS == 0) {
    std::size_t tracked = 0, online = 0;
    {
      std::lock_guard lock(mutex_);
      tracked = tracked_.size();
      for (const auto& entry : tracked_) online += entry.second.online ? 1 : 0;
    }
    log_->event("presence.round_summary", {},
                            {{"targets", addresses.size()}, {"tracked", tracked}, {"online", online}});
  }
}

std::vector<std::string> PresenceMonitor::_resolve_subnets() {
  try {
    const std::string configured = config_.setting(Settings::subnet);
    // A configured subnet is passed on unchecked; text that cannot be planned is dropped later, in
    // targets.
    if (!configured.empty() && configured != "auto") return {configured};
    return detect_subnets(config_.setting(Settings::preferred_interface), options_.queries);
  } catch (...) {
    return {};
  }
}

// Known addresses are read from the configuration on every call, whereas the planned hosts are
// reused between refreshes. Known ones come first, so they keep their early place when a plan
// lists them again.
std::vector<std::string> PresenceMonitor::targets() {
  const auto cached = text_entries(config_.setting(Settings::cached_device_ips));

  // Subnet detection may start child processes: once a minute is enough.
  const double now = options_.clock();
  if (!subnets_resolved_at_ || now - *subnets_resolved_at_ >= PRESENCE_SUBNET_REFRESH_S) {
    const auto subnets = _resolve_subnets();
    // Set even when no subnet was found, so a failed detection is not repeated before the refresh
    // time is over; until then only the known addresses are probed.
    subnets_resolved_at_ = now;
    planned_.clear();
    if (options_.plan) {
      for (const auto& subnet : subnets) {
        try {
          auto own = own_ip_in(subnet, options_.queries);
          auto plan = options_.plan(subnet, own, cached);
          planned_.insert(planned_.end(), plan.begin(), plan.end());
        } catch (...) {
          // A subnet text that plans nothing (mistyped configuration) is skipped.
        }
      }
    }
  }

  std::vector<std::string> ordered;
  append_record_ips(config_.setting(Settings::setup_devices), ordered);
  append_record_ips(config_.setting(Settings::discovered_devices), ordered);
  ordered.insert(ordered.end(), cached.begin(), cached.end());
  ordered.insert(ordered.end(), planned_.begin(), planned_.end());

  std::vector<std::string> out;
  std::set<std::string> seen;
  // The set keeps its own copy, so the text can be moved out afterwards; the first occurrence
  // decides the position.
  for (auto& address : ordered)
    if (seen.insert(address).second) out.push_back(std::move(address));
  return out;
}

void PresenceMonitor::start() {
  std::lock_guard lock(stop_mutex_);
  // stopping_ is never reset, so a stopped monitor cannot be started again.
  if (thread_.joinable() || stopping_) return;
  thread_ = std::thread([this] { heartbeat_loop(); });
}

void PresenceMonitor::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    // Changed under the mutex the loop waits with; otherwise the change could fall between its
    // check and its sleep, and the wake-up would be lost until the pause ran out.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (!thread_.joinable()) return;
  // Stopped from its own event callback: the loop ends at its next wait, and nobody may wait
  // for it from inside it.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void PresenceMonitor::heartbeat_loop() {
  platform::set_current_thread_name("PresenceHeartbeat");
  // Converted from fractional seconds, so an interval of 2.5 s is not cut to 2 s.
  const auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(interval_s));
  std::unique_lock lock(stop_mutex_);
  while (!stopping_) {
    // Released for the round so that stop() can set its flag meanwhile, then taken again before
    // stopping_ is read.
    lock.unlock();
    try {
      run_round();
    } catch (const std::exception& e) {
      // A failed round is logged with at most 80 characters of its message, and the loop goes on
      // after the usual pause; an exception leaving the thread would end the process.
      log_->event("presence.error", {}, {{"error", std::string(e.what()).substr(0, 80)}});
    } catch (...) {
      log_->event("presence.error", {}, {{"error", "unknown error"}});
    }
    lock.lock();
    // The pause starts after the round, so rounds lie interval_s plus their own duration apart.
    // The predicate ignores spurious wake-ups and returns at once if stop() was called during the
    // round.
    stop_cv_.wait_for(lock, pause, [this] { return stopping_; });
  }
}

}  // namespace zek
