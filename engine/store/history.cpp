// MychronDownloader: the download history's operations, kept under the names the rest of
// the product calls (the history itself is store/download_history.cpp).
#include "engine/mychron_downloader.h"

namespace zek {

MychronDownloader::Json MychronDownloader::_load_history() { return history_.read_file(); }

void MychronDownloader::_save_history() { history_.save(); }

bool MychronDownloader::_was_downloaded(const std::string& ip, const std::string& filename) const {
  return history_.holds(ip, filename);
}

// With skipping switched off this answers false even for a recorded file; _was_downloaded reports
// the record regardless of that setting.
bool MychronDownloader::_is_downloaded(const std::string& ip, const std::string& filename) const {
  if (!config_.skip_downloaded()) return false;
  return _was_downloaded(ip, filename);
}

// The destination builders pass this to avoid_foreign_file, which lets a session downloaded again
// keep the name of its own earlier file.
std::optional<std::string> MychronDownloader::_downloaded_path(const std::string& ip,
                                                               const std::string& filename) const {
  return history_.saved_path(ip, filename);
}

// Also true while saves are blocked, although the record then stays in memory only.
bool MychronDownloader::_mark_downloaded(const std::string& ip, const std::string& filename,
                                         const std::filesystem::path& saved_path) {
  return history_.record(ip, filename, saved_path);
}

MychronDownloader::Json MychronDownloader::history_snapshot() const {
  return history_.snapshot();
}

void MychronDownloader::_clear_history() { history_.clear(); }

}  // namespace zek
