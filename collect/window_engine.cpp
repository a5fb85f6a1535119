#include "collect/window_engine.h"

#include "engine/discovery/presence_monitor.h"

namespace zek {

std::optional<int> start_heartbeat(MychronDownloader& engine, HeartbeatEvent on_event,
                                   HeartbeatAvailability on_availability) {
  auto forward = [&engine, on_event = std::move(on_event)](
                     PresenceChange change, const std::string& ip, const DiscoveryRecord& record) {
    std::optional<bool> online;
    if (auto monitor = engine.presence_monitor()) online = monitor->is_online(ip);
    on_event(change, ip, record, online);
  };
  auto monitor = engine.start_presence(std::move(forward), std::move(on_availability));
  if (!monitor) return std::nullopt;  // switched off in the configuration
  return static_cast<int>(monitor->interval_s * 1000.0 + 0.5);
}

void stop_heartbeat(MychronDownloader& engine) { engine.stop_presence(); }

std::size_t sessions_not_downloaded(const MychronDownloader& engine, const SessionModel& model,
                                    const std::string& ip) {
  std::size_t count = 0;
  for (const auto& key : model.keys_for(ip)) {
    auto entry = model.find(key);
    // The history decides, as the rows show it, even where the download policy
    // (skip_downloaded off) would take a filed session again.
    if (entry && !engine.was_downloaded(ip, entry->session)) ++count;
  }
  return count;
}

}  // namespace zek
