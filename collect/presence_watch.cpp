#include "collect/presence_watch.h"

#include <mutex>

#include "engine/discovery/presence_monitor.h"
#include "engine/mychron_downloader.h"

namespace zek {

// The monitor as its own callbacks see it. The callbacks run on the monitor's threads, which
// start before start_presence has returned the monitor, so the handle is written on the
// caller's thread and read on theirs: both under one lock.
class PresenceWatch::Handle {
 public:
  void set(const std::shared_ptr<PresenceMonitor>& monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
  }
  // The monitor's current view of the address; absent before the handle is set or after
  // the monitor went.
  std::optional<bool> is_online(const std::string& ip) const {
    std::shared_ptr<PresenceMonitor> monitor;
    {
      std::lock_guard lock(mutex_);
      monitor = monitor_.lock();
    }
    if (!monitor) return std::nullopt;
    return monitor->is_online(ip);
  }

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<PresenceMonitor> monitor_;
};

PresenceWatch::PresenceWatch(MychronDownloader& engine) : engine_(engine) {}

bool PresenceWatch::start(HeartbeatEvent on_event, HeartbeatAvailability on_availability) {
  auto handle = std::make_shared<Handle>();
  monitor_ = engine_.start_presence(
      [on_event = std::move(on_event), handle](PresenceChange change, const std::string& ip,
                                               const DiscoveryRecord& record) {
        on_event(change, ip, record, handle->is_online(ip));
      },
      std::move(on_availability));
  handle->set(monitor_);
  return monitor_ != nullptr;
}

double PresenceWatch::interval_s() const { return monitor_ ? monitor_->interval_s : 0.0; }

int PresenceWatch::offline_after() const { return monitor_ ? monitor_->offline_after : 0; }

void PresenceWatch::stop() {
  if (!monitor_) return;
  engine_.stop_presence();
  monitor_.reset();
}

}  // namespace zek
