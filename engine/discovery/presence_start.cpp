// The engine's side of presence: it owns the shared discovery service and the monitor while
// they run, so every UDP sweep meanwhile shares the one socket instead of fighting over it.
#include "engine/discovery/aim_udp_service.h"
#include "engine/discovery/presence_monitor.h"
#include "engine/mychron_downloader.h"

namespace zek {

std::shared_ptr<PresenceMonitor> MychronDownloader::start_presence(
    PresenceEventCallback on_event,
    std::function<void(bool, const std::string&)> on_availability) {
  if (!config_.setting(Settings::enable_udp_discovery) || !config_.setting(Settings::enable_presence_heartbeat)) {
    conn_log_->event("presence.disabled");
    return nullptr;
  }
  std::lock_guard lock(presence_mutex_);
  // A second start returns the monitor already running. The callbacks passed with it are dropped,
  // so events keep going to the ones given first.
  if (presence_monitor_) return presence_monitor_;

  AimUdpService::Options options;
  if (udp_socket_factory_) options.socket_factory = udp_socket_factory_;
  options.supervise_s = timings_.presence_supervise_s;
  options.bind_retry_s = timings_.presence_bind_retry_s;
  options.socket_timeout_s = timings_.udp_socket_timeout_s;
  auto service = std::make_shared<AimUdpService>(conn_log_, registry_, std::move(options));
  service->on_availability = std::move(on_availability);
  PresenceMonitor::Options monitor_options;
  if (network_queries_) monitor_options.queries = *network_queries_;
  monitor_options.min_interval_s = timings_.presence_min_interval_s;
  // The monitor gets the service as a plain reference and no share in its ownership. The shared
  // pointer handed to set_udp_service is what keeps the service there for it.
  auto monitor = std::make_shared<PresenceMonitor>(config_, conn_log_, *service, std::move(on_event),
                                                   std::move(monitor_options));
  set_udp_service(service);
  presence_monitor_ = monitor;

  // Callbacks are set and both objects published before anything starts. The service starts ahead
  // of the monitor that uses it, and stop_presence stops them in the reverse order.
  service->start();
  monitor->start();
  return monitor;
}

void MychronDownloader::stop_presence() {
  std::shared_ptr<PresenceMonitor> monitor;
  std::shared_ptr<AimUdpService> service;
  {
    std::lock_guard lock(presence_mutex_);
    // Taking the pointer under the lock lets one caller do the stopping; a second finds null and
    // returns.
    monitor = std::move(presence_monitor_);
    presence_monitor_.reset();
    if (!monitor) return;
    service = udp_service();
    set_udp_service(nullptr);
  }
  // Both stops run outside the lock, and the local pointers keep the objects alive until they
  // return.
  monitor->stop();
  if (service) service->stop();
}

std::shared_ptr<PresenceMonitor> MychronDownloader::presence_monitor() const {
  std::lock_guard lock(presence_mutex_);
  return presence_monitor_;
}

}  // namespace zek
