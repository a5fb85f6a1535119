// MychronDownloader: the download history's operations, kept under the names the rest of
// the product calls (the history itself is store/download_history.cpp).
#include "engine/mychron_downloader.h"
#include "engine/store/dest_path.h"
#include "engine/store/names.h"

namespace zek {

MychronDownloader::Json MychronDownloader::_load_history() { return history_.read_file(); }

void MychronDownloader::save_history() { history_.save(); }

SessionIdentity MychronDownloader::session_identity(const std::string& ip,
                                                     const SessionInfo& session) const {
  auto udp = registry_.udp_identity(ip);
  return SessionIdentity::of(session, udp ? udp->serial : std::string());
}

bool MychronDownloader::was_downloaded(const std::string& ip, const SessionInfo& session) const {
  if (history_.holds(ip, session.filename, session_identity(ip, session))) return true;
  // With a team folder, a session another laptop filed is filed for the whole team.
  return team_holder(ip, session).has_value();
}

bool MychronDownloader::is_downloaded(const std::string& ip, const SessionInfo& session) const {
  if (!config_.setting(Settings::skip_downloaded)) return false;
  return was_downloaded(ip, session);
}

std::optional<std::string> MychronDownloader::downloaded_path(const std::string& ip,
                                                               const SessionInfo& session) const {
  auto own = history_.saved_path(ip, session.filename, session_identity(ip, session));
  if (own) return own;
  auto hit = team_holder(ip, session);
  auto root = team_root();
  if (!hit || hit->path.empty() || !root) return std::nullopt;
  return path_to_utf8((*root / path_from_utf8(hit->path)).lexically_normal());
}

bool MychronDownloader::mark_downloaded(const std::string& ip, const SessionInfo& session,
                                         const std::filesystem::path& saved_path,
                                         const MychronDevice* device) {
  const DestSettings bar = with_config([](const Json& c) { return DestSettings::from_config(c); });
  const MychronDevice fallback(ip);
  const MychronDevice& who = device ? *device : fallback;
  FiledSession filed;
  filed.driver = filed_driver(who, session);
  filed.vehicle = filed_vehicle(who, session);
  // The track the session was filed under: the session bar's when one was set.
  filed.track = bar.track.empty() ? trim(session.track) : bar.track;
  filed.kind = std::string(descriptor_for(session.kind).word);
  filed.laps = session.num_laps;
  // "0", empty or not a number: the session has no best lap.
  if (auto ms = parse_whole_number(session.best_time); ms && *ms > 0) filed.best_ms = *ms;
  filed.championship = bar.championship;
  filed.round = bar.round;
  filed.session_label = bar.session_label;
  const bool written = history_.record(ip, session.filename, session_identity(ip, session),
                                       saved_path, filed);
  // The team sees each filed session as soon as the folder syncs.
  if (team_root()) (void)team_publish();
  return written;
}

MychronDownloader::Json MychronDownloader::history_snapshot() const {
  return history_.snapshot();
}

void MychronDownloader::clear_history() { history_.clear(); }

}  // namespace zek
