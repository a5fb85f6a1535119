// Probing one address: every family's probe side by side on the poller, the first family in
// precedence order that answers taking it.
#include <memory>
#include <vector>

#include "engine/discovery/family_probes.h"
#include "engine/mychron_downloader.h"
#include "platform/tcp_socket.h"

namespace zek {

double MychronDownloader::_scan_timeout() const {
  const double t = config_.setting(Settings::scan_timeout, timings_.scan_timeout_s);
  return t > 0 ? t : timings_.scan_timeout_s;
}

bool MychronDownloader::probe_mychron(const std::string& ip, double timeout_s) {
  const auto mark = try_probe_mark(ip);
  if (!mark) {
    conn_log_->event("probe.skip_active_download", ip);
    return false;
  }
  FamilyProbeLimits limits = sweep_probe_limits(timeout_s, timings_, nullptr);
  StcpFindings findings;
  std::vector<std::unique_ptr<ProbeStep>> steps;
  steps.push_back(stcp_sweep_probe(ip, descriptor_for(DeviceKind::mychron).port,
                                   platform::from_seconds(timeout_s),
                                   platform::from_seconds(limits.banner_s), findings));
  bool answered = false;
  Prober prober(1, {});
  prober.add(std::make_unique<AddressProbe>(std::move(steps), AddressProbe::Order::together,
                                            [&answered](std::optional<std::size_t> winner) {
                                              answered = winner.has_value();
                                            }));
  prober.run();
  record_stcp_findings(ip, findings, port_open_ips_, passive_banner_ips_, *conn_log_);
  return answered;
}

std::optional<std::string> MychronDownloader::probe_ip(const std::string& ip) {
  if (scan_cancel_.load()) return std::nullopt;
  const auto mark = try_probe_mark(ip);
  if (!mark) {
    conn_log_->event("probe.skip_active_download", ip);
    return std::nullopt;
  }
  // Every family's probe goes out at once, so an address that answers none costs one
  // timeout, not one per family; the first family in precedence order that answers wins.
  bool found = false;
  Prober prober(1, [this] { return scan_cancel_.load(); });
  prober.add(sweep_address_probe(
      ip, sweep_probe_limits(_scan_timeout(), timings_, unigo_driver_),
      [&](const SweepProbeOutcome& outcome) {
        found = record_sweep_outcome(ip, outcome, port_open_ips_, passive_banner_ips_,
                                     registry_, *conn_log_);
      }));
  prober.run();
  if (!found) return std::nullopt;
  return ip;
}

bool MychronDownloader::unigo_probe(const std::string& ip, double timeout_s) const {
  try {
    return unigo_driver_ && unigo_driver_->probe(ip, timeout_s);
  } catch (...) {
    return false;  // a probe never raises: any failure is "no answer"
  }
}

MychronDevice MychronDownloader::_device_for(const std::string& ip) const {
  MychronDevice device(ip);
  device.kind = registry_.kind_or_mychron(ip);
  return device;
}

std::vector<MychronDevice> MychronDownloader::found_devices() const {
  std::lock_guard lock(devices_mutex_);
  return devices_;
}

void MychronDownloader::set_found_devices(std::vector<MychronDevice> devices) {
  std::lock_guard lock(devices_mutex_);
  devices_ = std::move(devices);
}

}  // namespace zek
