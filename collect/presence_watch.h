#pragma once

// The live-presence heartbeat for a front end that runs it around one command (zek-cli watch
// and auto): started over the engine, reporting each change with the monitor's view of the
// address, and stopped before the command ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/discovery/presence_change.h"
#include "engine/protocol/discovery_record.h"

namespace zek {

class MychronDownloader;
class PresenceMonitor;

// Reports of the heartbeat, on its own threads. `online` is the monitor's view of the
// address when the report was made (absent once the monitor has gone).
using HeartbeatEvent =
    std::function<void(PresenceChange change, const std::string& address,
                       const DiscoveryRecord& record, std::optional<bool> online)>;
using HeartbeatAvailability = std::function<void(bool available, const std::string& reason)>;

class PresenceWatch {
 public:
  explicit PresenceWatch(MychronDownloader& engine);
  PresenceWatch(const PresenceWatch&) = delete;
  PresenceWatch& operator=(const PresenceWatch&) = delete;

  // Starts the engine's heartbeat; false (nothing runs) when the configuration turns UDP
  // discovery or the heartbeat off. Throws what the engine throws when it cannot start. The
  // reports begin on the heartbeat's threads before this returns; until it has returned
  // their `online` is absent.
  bool start(HeartbeatEvent on_event, HeartbeatAvailability on_availability);
  bool running() const { return monitor_ != nullptr; }
  // The running heartbeat's pace: seconds between rounds, missed rounds before offline.
  double interval_s() const;
  int offline_after() const;
  // Stops the heartbeat; its threads have ended when this returns. Nothing without one.
  void stop();

 private:
  class Handle;

  MychronDownloader& engine_;
  std::shared_ptr<PresenceMonitor> monitor_;
};

}  // namespace zek
