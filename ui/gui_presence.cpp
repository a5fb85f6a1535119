// Live presence in the window: the UDP heartbeat started once after the window is built,
// its reports handed to the window thread and into the stack's badges, a tick per round that
// copies the dashes' own names into the Setup records, and the stop at close.

#include "collect/window_engine.h"
#include "ui/mychron_gui.h"

namespace zek {

void MychronGUI::start_heartbeat() {
  if (!gui_options_.start_presence || heartbeat_interval_ms_) return;
  // Both callbacks run on the heartbeat's own threads: they only post to the window.
  auto on_event = [this](PresenceChange change, const std::string& ip,
                         const DiscoveryRecord& record, std::optional<bool> online) {
    post_to_window(0, [this, change, ip, record, online] {
      if (stack_) stack_->presence_event(change, ip, record, online);
    });
  };
  auto on_availability = [this](bool available, const std::string& reason) {
    post_to_window(0, [this, available, reason] {
      if (stack_) stack_->presence_availability(available, reason);
    });
  };
  try {
    heartbeat_interval_ms_ = zek::start_heartbeat(*downloader_, on_event, on_availability);
  } catch (const std::exception& e) {
    log_message(std::string("Live status could not start: ") + e.what());
    return;
  }
  if (!heartbeat_interval_ms_) return;  // switched off in the configuration
  post_to_window(*heartbeat_interval_ms_, [this] { heartbeat_tick(); });
}

void MychronGUI::heartbeat_tick() {
  if (!heartbeat_interval_ms_) return;
  if (stack_ && stack_->presence_available())
    stack_->sync_names_from_udp();
  post_to_window(*heartbeat_interval_ms_, [this] { heartbeat_tick(); });
}

void MychronGUI::stop_presence() {
  if (!heartbeat_interval_ms_) return;
  stop_heartbeat(*downloader_);  // its threads end here; nothing reports afterwards
  heartbeat_interval_ms_.reset();
}

}  // namespace zek
