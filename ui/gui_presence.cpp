// Live presence in the window: the UDP heartbeat started once after the window is built,
// its reports handed to the window thread and into the stack's badges, a tick per round that
// copies the dashes' own names into the Setup records, and the stop at close.

#include "engine/discovery/presence_monitor.h"
#include "engine/mychron_downloader.h"
#include "ui/mychron_gui.h"

namespace zek {

void MychronGUI::start_heartbeat() {
  if (!gui_options_.start_presence || presence_monitor_) return;
  // Both callbacks run on the heartbeat's own threads: they only post to the window.
  auto on_event = [this](PresenceChange change, const std::string& ip,
                         const DiscoveryRecord& record) {
    std::optional<bool> online;
    if (auto monitor = downloader->presence_monitor()) online = monitor->is_online(ip);
    post_to_window(0, [this, change, ip, record, online] {
      if (stack_) stack_->presence.presence_event(change, ip, record, online);
    });
  };
  auto on_availability = [this](bool available, const std::string& reason) {
    post_to_window(0, [this, available, reason] {
      if (stack_) stack_->presence.presence_availability(available, reason);
    });
  };
  try {
    presence_monitor_ = downloader->start_presence(on_event, on_availability);
  } catch (const std::exception& e) {
    log_message(std::string("Live status could not start: ") + e.what());
    return;
  }
  if (!presence_monitor_) return;  // switched off in the configuration
  const int interval_ms = static_cast<int>(presence_monitor_->interval_s * 1000.0 + 0.5);
  post_to_window(interval_ms, [this] { heartbeat_tick(); });
}

void MychronGUI::heartbeat_tick() {
  if (!presence_monitor_) return;
  if (stack_ && stack_->presence.presence_available())
    stack_->collector.inventory().sync_names_from_udp();
  const int interval_ms = static_cast<int>(presence_monitor_->interval_s * 1000.0 + 0.5);
  post_to_window(interval_ms, [this] { heartbeat_tick(); });
}

void MychronGUI::stop_presence() {
  if (!presence_monitor_) return;
  downloader->stop_presence();  // its threads end here; nothing reports afterwards
  presence_monitor_.reset();
}

}  // namespace zek
