// MychronDownloader: the download history's operations, kept under the names the rest of
// the product calls (the history itself is store/download_history.cpp).
#include "engine/mychron_downloader.h"

namespace zek {

MychronDownloader::Json MychronDownloader::_load_history() { return history_.read_file(); }

void MychronDownloader::save_history() { history_.save(); }

SessionIdentity MychronDownloader::session_identity(const std::string& ip,
                                                     const SessionInfo& session) const {
  auto udp = registry_.udp_identity(ip);
  return SessionIdentity::of(session, udp ? udp->serial : std::string());
}

bool MychronDownloader::was_downloaded(const std::string& ip, const SessionInfo& session) const {
  return history_.holds(ip, session.filename, session_identity(ip, session));
}

bool MychronDownloader::is_downloaded(const std::string& ip, const SessionInfo& session) const {
  if (!config_.setting(Settings::skip_downloaded)) return false;
  return was_downloaded(ip, session);
}

std::optional<std::string> MychronDownloader::downloaded_path(const std::string& ip,
                                                               const SessionInfo& session) const {
  return history_.saved_path(ip, session.filename, session_identity(ip, session));
}

bool MychronDownloader::mark_downloaded(const std::string& ip, const SessionInfo& session,
                                         const std::filesystem::path& saved_path) {
  return history_.record(ip, session.filename, session_identity(ip, session), saved_path);
}

MychronDownloader::Json MychronDownloader::history_snapshot() const {
  return history_.snapshot();
}

void MychronDownloader::clear_history() { history_.clear(); }

}  // namespace zek
