// MychronDownloader: the team folder's operations (the files themselves are
// store/team_folder.cpp).
#include <chrono>

#include "engine/mychron_downloader.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"
#include "engine/support/text.h"
#include "platform/net_interfaces.h"

namespace zek {

namespace {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// No value means that no team folder is set, a blank setting included. A relative folder is
// resolved against the working directory; should that fail, the path is used as it was typed.
std::optional<std::filesystem::path> MychronDownloader::team_root() const {
  const std::string folder = trim(setting(Settings::team_folder));
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(path_from_utf8(folder), ec);
  return ec ? path_from_utf8(folder) : root.lexically_normal();
}

std::filesystem::path MychronDownloader::tree_root() const {
  return team_root().value_or(output_dir());
}

// The check and the store happen inside one config_.with call. A stored id that fails
// is_team_laptop_id is replaced like a missing one.
std::string MychronDownloader::team_laptop_id() {
  bool made = false;
  std::string id = config_.with([&](Json& c) {
    std::string stored = Settings::get(c, Settings::team_laptop_id);
    if (is_team_laptop_id(stored)) return stored;
    stored = make_team_laptop_id();
    Settings::set(c, Settings::team_laptop_id, stored);
    made = true;
    return stored;
  });
  // Saved only when an id was made, and after the callback above has returned.
  if (made) save_config();
  return id;
}

void MychronDownloader::team_refresh() {
  auto root = team_root();
  // Without a team folder the view becomes an empty one, so hits from a folder used earlier do not
  // linger.
  team_.reset(root ? read_team_folder(*root) : TeamView{});
}

Result<> MychronDownloader::team_publish() {
  auto root = team_root();
  if (!root) return {};
  // Held from gathering the data to writing the file, so two publications cannot interleave and
  // leave the older snapshot on disk.
  std::lock_guard lock(team_publish_mutex_);
  TeamPublication p;
  p.id = team_laptop_id();
  p.host = trim(setting(Settings::team_laptop_name));
  if (p.host.empty()) p.host = platform::own_host_name();
  p.heartbeat = unix_now();
  with_config([&](const Json& c) {
    p.dashes = team_dashes_of(c);
    p.claims = team_claims_of(c);
  });
  p.history = history_.snapshot();
  // A failure here is only logged, since the history can be published without the ignore patterns;
  // a failed publication is logged and also returned.
  if (auto added = ensure_team_stignore(*root); !added) {
    log_line("team.stignore_failed", Tone::warning,
             "Team folder: could not add the temporary-file patterns to .stignore: " +
                 added.failure().message,
             0);
  }
  Result<> written = publish_team_history(p, *root);
  if (!written) {
    log_line("team.publish_failed", Tone::warning,
             "Team folder: could not publish this laptop's history: " +
                 written.failure().message,
             0);
  }
  return written;
}

std::optional<TeamHit> MychronDownloader::team_holder(const std::string& ip,
                                                      const SessionInfo& session) const {
  auto root = team_root();
  if (!root) return std::nullopt;
  // The first question reads the folder; later ones reuse that view until team_refresh replaces
  // it.
  if (team_.unread()) team_.reset(read_team_folder(*root));
  // Read without making an id. An empty one excludes nobody, because add_file refuses documents
  // without a valid id.
  const std::string own = setting(Settings::team_laptop_id);
  return team_.view()->find(ip, session.filename, session_identity(ip, session), own);
}

}  // namespace zek
