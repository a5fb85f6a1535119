#pragma once

// Whether the team folder is up to date, asked of the Syncthing that runs on this laptop.
// Its GUI address and API key are read from Syncthing's own config.xml (on Linux under
// $XDG_STATE_HOME/syncthing, ~/.local/state/syncthing or ~/.config/syncthing, on Windows
// %LOCALAPPDATA%\Syncthing, on macOS ~/Library/Application Support/Syncthing), only for a GUI
// on this computer's loopback and without TLS. One read-only GET with a bounded reply; the
// key is sent to Syncthing only and never logged, shown or stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zek {

inline constexpr std::uintmax_t SYNCTHING_CONFIG_MAX_BYTES = 4u << 20;
inline constexpr std::size_t SYNCTHING_REPLY_MAX_BYTES = 256u << 10;

// Where this platform's Syncthing keeps config.xml, the likeliest first.
std::vector<std::filesystem::path> syncthing_config_paths();

// What the product needs from config.xml to ask about the team folder.
struct SyncthingAccess {
  std::string ip;  // loopback, dotted
  std::uint16_t port = 0;
  std::string api_key;
  std::string folder_id;
};
// Reads config.xml's text: the GUI's address and key, and the id of the folder whose path is
// `team_root` ("~" is `home`). Absent with the reason in `why` when the GUI is off, uses TLS,
// listens beyond loopback, has no key, or no folder is the team folder.
std::optional<SyncthingAccess> syncthing_access_from_config(std::string_view xml,
                                                            const std::filesystem::path& team_root,
                                                            const std::filesystem::path& home,
                                                            std::string* why = nullptr);

struct TeamSyncStatus {
  enum class State { unknown, syncing, in_sync };
  State state = State::unknown;
  std::int64_t files_to_go = 0;
  std::string why;  // when unknown
};
// Reads the reply body of /rest/db/status.
TeamSyncStatus sync_status_from_reply(std::string_view body);
// Asks the local Syncthing about the team folder; unknown (with why) when it cannot.
TeamSyncStatus team_sync_status(const std::filesystem::path& team_root, double timeout_s = 1.0);
// "Team folder syncing (3 files to go)", "Team folder in sync", or empty when unknown.
std::string team_sync_text(const TeamSyncStatus& status);

}  // namespace zek
