#pragma once

// The always-on heartbeat behind the live online/offline badges. Every round it sends the AiM
// probe through the shared discovery socket to every known dash address and every planned
// address of the local subnets. An address that has ever answered is tracked: it is online
// the moment a reply lands (whoever sent the probe) and goes offline after `offline_after`
// probes in a row went unanswered. Only changes are reported, through one callback.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/discovery/aim_udp_service.h"
#include "engine/discovery/interfaces.h"
#include "engine/discovery/presence_change.h"
#include "engine/protocol/discovery_record.h"
#include "engine/store/config_store.h"
#include "engine/support/conn_log.h"
#include "engine/support/timings.h"

namespace zek {

inline constexpr double PRESENCE_SUBNET_REFRESH_S = 60.0;
inline constexpr int PRESENCE_SUMMARY_EVERY_ROUNDS = 12;
inline constexpr std::size_t PRESENCE_PLAN_BUDGET = 1022;
// Addresses tracked at most: a new one beyond this takes the place of one that is offline,
// or is not tracked.
inline constexpr std::size_t PRESENCE_TRACKED_MAX = 4096;

using PresenceEventCallback = std::function<void(PresenceChange change, const std::string& address,
                                                 const DiscoveryRecord& record)>;

struct PresenceEntry {
  bool online = true;
  int misses = 0;  // unanswered probes in a row
  bool seen = true;  // a reply arrived since the last evaluation
  DiscoveryRecord info;  // the latest reply
};

class PresenceMonitor {
 public:
  // The addresses to probe in one subnet, given this laptop's address in it and the cached
  // dash addresses. Throws for a subnet text it cannot plan.
  using Planner = std::function<std::vector<std::string>(
      const std::string& subnet, const std::optional<std::string>& own_ip,
      const std::vector<std::string>& cached)>;

  struct Options {
    std::function<double()> clock = monotonic_seconds;
    NetworkQueries queries = NetworkQueries::system();
    Planner plan;  // default: the full scan's plan with a budget of 1022 addresses
    // The shortest round the configured interval may ask for.
    double min_interval_s = Timings{}.presence_min_interval_s;
  };

  // Reads its interval and miss count from `config` once; every round then reads the dash
  // lists and the subnet from it afresh. Registers on_reply as a reply listener of the
  // service. The configuration and the service must outlive every round.
  PresenceMonitor(const ConfigStore& config, std::shared_ptr<ConnLog> log, AimUdpService& service,
                  PresenceEventCallback on_event);
  PresenceMonitor(const ConfigStore& config, std::shared_ptr<ConnLog> log, AimUdpService& service,
                  PresenceEventCallback on_event, Options options);
  ~PresenceMonitor();
  PresenceMonitor(const PresenceMonitor&) = delete;
  PresenceMonitor& operator=(const PresenceMonitor&) = delete;

  const double interval_s;  // seconds between rounds
  const int offline_after;  // consecutive misses before an online address goes offline

  bool is_online(const std::string& address) const;
  // Receive thread: one valid reply from the address.
  void on_reply(const std::string& address, const DiscoveryRecord& record);
  // Counts a miss for every tracked address not heard from since the last evaluation.
  void evaluate();
  // One heartbeat round: evaluate the previous probe, then probe every target.
  void run_round();
  // Setup, discovered and cached addresses, then the planned hosts; each address once.
  std::vector<std::string> targets();

  // Starts the "PresenceHeartbeat" thread (once).
  void start();
  // Ends the heartbeat thread and waits for it; safe to call more than once.
  void stop();

  // A copy of the tracked entries, for tests and diagnostics.
  std::map<std::string, PresenceEntry> tracked() const;

 private:
  using Event = std::tuple<PresenceChange, std::string, DiscoveryRecord>;
  struct ListenerLink {
    std::mutex mutex;
    PresenceMonitor* monitor = nullptr;
  };

  void _emit(const std::vector<Event>& events);
  std::vector<std::string> _resolve_subnets();
  void heartbeat_loop();

  const ConfigStore& config_;
  std::shared_ptr<ConnLog> log_;
  AimUdpService& service_;
  PresenceEventCallback on_event_;
  Options options_;
  // The service keeps its listeners for its whole life; the link lets a monitor that is
  // gone be skipped instead of called.
  std::shared_ptr<ListenerLink> link_;

  mutable std::mutex mutex_;  // guards tracked_
  std::map<std::string, PresenceEntry> tracked_;

  // Heartbeat thread only.
  bool probe_pending_ = false;
  long rounds_ = 0;
  std::optional<double> subnets_resolved_at_;
  std::vector<std::string> planned_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zek
