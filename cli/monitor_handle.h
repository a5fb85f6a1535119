#pragma once

// The presence monitor as its own callbacks see it. The callbacks run on the monitor's threads,
// which start before start_presence has returned the monitor, so the handle is written on the
// main thread and read on theirs: both under one lock.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/discovery/presence_monitor.h"

namespace zek::cli {

class MonitorHandle {
 public:
  void set(const std::shared_ptr<PresenceMonitor>& monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
  }
  // The monitor's current view of the address; absent before the handle is set or after the
  // monitor went.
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

}  // namespace zek::cli
