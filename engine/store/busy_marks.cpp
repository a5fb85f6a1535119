// MychronDownloader: the marks that keep probes and sweeps away from a dash the program is
// talking to. One lock, held only for the set operation itself.
#include "engine/mychron_downloader.h"

namespace zek {

void MychronDownloader::_mark_download_active(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    _active_download_ips.insert(ip);
  }
  conn_log_->event("download.active.set", ip);
}

void MychronDownloader::_clear_download_active(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    _active_download_ips.erase(ip);
  }
  conn_log_->event("download.active.clear", ip);
}

void MychronDownloader::_mark_busy(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    _active_listing_ips.insert(ip);
  }
  conn_log_->event("listing.active.set", ip);
}

void MychronDownloader::_clear_busy(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    _active_listing_ips.erase(ip);
  }
  conn_log_->event("listing.active.clear", ip);
}

bool MychronDownloader::_is_busy(const std::string& ip) const {
  std::lock_guard lock(active_download_mutex_);
  return _active_download_ips.count(ip) || _active_listing_ips.count(ip);
}

bool MychronDownloader::_any_busy() const {
  std::lock_guard lock(active_download_mutex_);
  return !_active_download_ips.empty() || !_active_listing_ips.empty();
}

}  // namespace zek
