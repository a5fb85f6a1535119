// MychronDownloader: the marks that keep probes and sweeps away from a dash the program is
// talking to, and the probe marks that keep a conversation from starting beside a probe's
// connection. One lock, held only for the set operations and the bounded wait.
#include <chrono>

#include "engine/mychron_downloader.h"

namespace zek {

namespace {
// A probe's connection lasts at most its timeout (seconds); past this something is wrong
// with the probe, and the conversation goes ahead rather than never starting.
constexpr auto PROBE_WAIT_LIMIT = std::chrono::seconds(10);
}  // namespace

void MychronDownloader::wait_for_probes(std::unique_lock<std::mutex>& lock,
                                        const std::string& ip) {
  if (probing_ips_.count(ip) == 0) return;
  const bool released = probe_released_.wait_for(
      lock, PROBE_WAIT_LIMIT, [this, &ip] { return probing_ips_.count(ip) == 0; });
  if (!released) conn_log_->event("busy.probe_wait_timeout", ip);
}

MychronDownloader::ProbeMark::ProbeMark(const MychronDownloader* engine, std::string ip)
    : engine_(engine), ip_(std::move(ip)) {}

MychronDownloader::ProbeMark::ProbeMark(ProbeMark&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)), ip_(std::move(other.ip_)) {}

MychronDownloader::ProbeMark& MychronDownloader::ProbeMark::operator=(
    ProbeMark&& other) noexcept {
  if (this != &other) {
    if (engine_) engine_->release_probe_mark(ip_);
    engine_ = std::exchange(other.engine_, nullptr);
    ip_ = std::move(other.ip_);
  }
  return *this;
}

MychronDownloader::ProbeMark::~ProbeMark() {
  if (engine_) engine_->release_probe_mark(ip_);
}

std::optional<MychronDownloader::ProbeMark> MychronDownloader::try_probe_mark(
    const std::string& ip) const {
  std::lock_guard lock(active_download_mutex_);
  if (active_download_ips_.count(ip) || active_listing_ips_.count(ip)) return std::nullopt;
  probing_ips_.insert(ip);
  return ProbeMark(this, ip);
}

void MychronDownloader::release_probe_mark(const std::string& ip) const {
  {
    std::lock_guard lock(active_download_mutex_);
    const auto it = probing_ips_.find(ip);
    if (it != probing_ips_.end()) probing_ips_.erase(it);
  }
  probe_released_.notify_all();
}

void MychronDownloader::mark_download_active(const std::string& ip) {
  {
    std::unique_lock lock(active_download_mutex_);
    wait_for_probes(lock, ip);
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
    std::unique_lock lock(active_download_mutex_);
    wait_for_probes(lock, ip);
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
