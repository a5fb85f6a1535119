#pragma once

// What the window needs of the engine beside its AutoStack: the engine type it opens (with
// its options), the start-up clean-up of the Setup records, the live-presence heartbeat it
// starts once and stops at close, the device menu's count of sessions not yet downloaded,
// and the configuration edits of the session bar and the setup wizard's Confirm (each made
// under the configuration's lock, so the window never holds the raw object). The window
// includes this instead of the engine's headers.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collect/session_model.h"
#include "collect/setup_flow.h"
#include "engine/mychron_downloader.h"
#include "engine/store/setup_device.h"

namespace zek {

// Reports of the heartbeat, on its own threads. `online` is the monitor's view of the
// address when the report was made (absent once the monitor has gone).
using HeartbeatEvent = std::function<void(PresenceChange change, const std::string& address,
                                          const DiscoveryRecord& record,
                                          std::optional<bool> online)>;
using HeartbeatAvailability = std::function<void(bool available, const std::string& reason)>;

// Starts the engine's presence heartbeat. The milliseconds between its rounds, or nothing
// when the configuration turns it off. Throws what the engine throws when it cannot start.
std::optional<int> start_heartbeat(MychronDownloader& engine, HeartbeatEvent on_event,
                                   HeartbeatAvailability on_availability);
// Stops it; its threads have ended when this returns.
void stop_heartbeat(MychronDownloader& engine);

// Start-up: Setup records whose device name merely repeats the kart number lose it (see
// scrub_vehicle_names); true when one changed (the caller saves).
bool scrub_setup_vehicle_names(MychronDownloader& engine);

// A session bar path field (championship, round, track) takes the trimmed text; true when
// the stored value changed (the caller saves).
bool commit_path_field(MychronDownloader& engine, std::string_view key, std::string_view raw);

// The setup wizard's Confirm: the ticked dashes become the Setup list (apply_setup_confirm).
ConfirmOutcome confirm_setup(MychronDownloader& engine, const std::vector<MychronDevice>& ticked,
                             const std::optional<SurveyReport>& report,
                             const std::string& now_iso);

// The quick device editor's Save: the Setup list becomes `records`, in this order (a list is
// made when there is none). Each record keeps the keys, the order and the shape it was read
// with, unknown keys too. The caller saves.
void save_setup_list(MychronDownloader& engine, const std::vector<SetupDevice>& records);

// The sessions listed for `ip` that the history does not hold yet.
std::size_t sessions_not_downloaded(const MychronDownloader& engine, const SessionModel& model,
                                    const std::string& ip);

}  // namespace zek
