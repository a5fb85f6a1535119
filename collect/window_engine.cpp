/*
 * Connects the window to the engine: it starts and stops the presence heartbeat, passes
 * configuration changes through ConfigEdit and counts sessions missing from the history. Each edit
 * is a callback that receives the configuration or the Setup list, and its result travels back to
 * the caller. The functions keep no state of their own and work on the engine they are given.
 */
#include "collect/window_engine.h"
#include "engine/store/config_edit.h"

#include "collect/session_bar_rules.h"
#include "collect/sidebar_entries.h"
#include "engine/discovery/presence_monitor.h"

namespace zek {

std::optional<int> start_heartbeat(MychronDownloader& engine, HeartbeatEvent on_event,
                                   HeartbeatAvailability on_availability) {
  // The callback holds the engine by reference, so the engine must outlive the heartbeat;
  // stop_heartbeat ends it.
  auto forward = [&engine, on_event = std::move(on_event)](
                     PresenceChange change, const std::string& ip, const DiscoveryRecord& record) {
    std::optional<bool> online;
    // The monitor is asked for anew at each event instead of being captured, so a report made when
    // there is none carries an absent `online`.
    if (auto monitor = engine.presence_monitor()) online = monitor->is_online(ip);
    on_event(change, ip, record, online);
  };
  auto monitor = engine.start_presence(std::move(forward), std::move(on_availability));
  if (!monitor) return std::nullopt;  // switched off in the configuration
  // Adding 0.5 before the cast rounds to the nearest millisecond, where the cast alone would cut
  // the fraction off: 2.5 s gives 2500.
  return static_cast<int>(monitor->interval_s * 1000.0 + 0.5);
}

void stop_heartbeat(MychronDownloader& engine) { engine.stop_presence(); }

bool scrub_setup_vehicle_names(MychronDownloader& engine) {
  return ConfigEdit::edit_setup_devices(
      engine, [](std::vector<SetupDevice>& setup) { return scrub_vehicle_names(setup); });
}

bool commit_path_field(MychronDownloader& engine, std::string_view key, std::string_view raw) {
  return ConfigEdit::apply(
      engine, [&](nlohmann::ordered_json& config) { return path_field_commit(config, key, raw); });
}

ConfirmOutcome confirm_setup(MychronDownloader& engine, const std::vector<MychronDevice>& ticked,
                             const std::optional<SurveyReport>& report,
                             const std::string& now_iso) {
  return ConfigEdit::apply(engine, [&](nlohmann::ordered_json& config) {
    return apply_setup_confirm(config, ticked, report, now_iso);
  });
}

void save_setup_list(MychronDownloader& engine, const std::vector<SetupDevice>& records) {
  // The callback returns true even when the records are the same, so a false result is taken to
  // mean that there was no list to replace.
  const bool replaced = ConfigEdit::edit_setup_devices(engine, [&](std::vector<SetupDevice>& setup) {
    setup = records;
    return true;
  });
  if (replaced) return;
  if (records.empty()) {
    // No list yet and nothing to list: an empty list is stored all the same, as a cleared
    // Setup is.
    ConfigEdit::apply(engine, [](nlohmann::ordered_json& config) {
      Settings::set(config, Settings::setup_devices, nlohmann::ordered_json::array());
      return true;
    });
    return;
  }
  // Appending in the order of `records` gives the new list that same order.
  for (const SetupDevice& record : records) ConfigEdit::append_setup_device(engine, record);
}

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
