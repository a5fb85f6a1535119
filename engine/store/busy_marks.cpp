// MychronDownloader: the marks that keep probes and sweeps away from a dash the program is
// talking to. One lock, held only for the set operation itself.
#include "engine/mychron_downloader.h"

namespace zek {

void MychronDownloader::mark_download_active(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    active_download_ips_.insert(ip);
  }
  conn_log_->event("download.active.set", ip);
}

void MychronDownloader::clear_download_active(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    active_download_ips_.erase(ip);
  }
  conn_log_->event("download.active.clear", ip);
}

void MychronDownloader::mark_busy(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    active_listing_ips_.insert(ip);
  }
  conn_log_->event("listing.active.set", ip);
}

void MychronDownloader::clear_busy(const std::string& ip) {
  {
    std::lock_guard lock(active_download_mutex_);
    active_listing_ips_.erase(ip);
  }
  conn_log_->event("listing.active.clear", ip);
}

bool MychronDownloader::is_busy(const std::string& ip) const {
  std::lock_guard lock(active_download_mutex_);
  return active_download_ips_.count(ip) || active_listing_ips_.count(ip);
}

bool MychronDownloader::any_busy() const {
  std::lock_guard lock(active_download_mutex_);
  return !active_download_ips_.empty() || !active_listing_ips_.empty();
}

}  // namespace zek
