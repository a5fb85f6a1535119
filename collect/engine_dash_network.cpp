#include "collect/engine_dash_network.h"

#include <algorithm>

#include "engine/discovery/race_studio.h"
#include "engine/mychron_downloader.h"
#include "engine/protocol/xrk.h"

namespace zek {

EngineDashNetwork::EngineDashNetwork(MychronDownloader& engine) : engine_(engine) {}

// The engine's probes (quick ping, subnet sweep, UDP rescue) are wired here as the discovery
// module provides them; until then nothing answers, which the collector reads as "no dash".
std::vector<std::string> EngineDashNetwork::quick_ping(const std::vector<std::string>& ips,
                                                       double timeout_s) {
  (void)ips;
  (void)timeout_s;
  return {};
}

std::vector<MychronDevice> EngineDashNetwork::scan_network(
    const std::optional<std::string>& subnet, bool update_state,
    const std::vector<std::string>& restrict_to, bool skip_if_busy) {
  (void)subnet;
  (void)restrict_to;
  (void)skip_if_busy;
  std::vector<MychronDevice> devices;
  if (update_state) {
    std::lock_guard lock(found_mutex_);
    found_ = devices;
  }
  return devices;
}

std::vector<DiscoveryRecord> EngineDashNetwork::rescue_scan_for_moved_devices() { return {}; }

void EngineDashNetwork::cancel_scan() { engine_._scan_cancel.store(true); }

std::vector<std::pair<std::string, std::string>> EngineDashNetwork::port_open_ips() { return {}; }

std::map<std::string, std::string> EngineDashNetwork::passive_banner_ips() { return {}; }

std::vector<MychronDevice> EngineDashNetwork::found_devices() {
  std::lock_guard lock(found_mutex_);
  return found_;
}

void EngineDashNetwork::replace_found_device(const MychronDevice& device) {
  std::lock_guard lock(found_mutex_);
  found_.erase(std::remove_if(found_.begin(), found_.end(),
                              [&](const MychronDevice& d) { return d.ip == device.ip; }),
               found_.end());
  found_.push_back(device);
}

void EngineDashNetwork::clear_found_devices() {
  std::lock_guard lock(found_mutex_);
  found_.clear();
}

std::vector<SessionInfo> EngineDashNetwork::get_device_info_and_listing(MychronDevice& device) {
  return engine_.get_device_info_and_listing(device);
}

std::vector<SessionInfo> EngineDashNetwork::get_file_listing(MychronDevice& device) {
  return engine_.get_file_listing(device);
}

std::optional<std::filesystem::path> EngineDashNetwork::download_file(
    const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
    const ProgressFn& progress, const ConvertFn& on_convert) {
  return engine_.download_file(device, session, dest, progress, on_convert);
}

std::pair<bool, std::string> EngineDashNetwork::rewrite_xrk_venue_type(
    const std::filesystem::path& xrk, const std::string& label) {
  return zek::rewrite_xrk_venue_type(xrk, label);
}

bool EngineDashNetwork::is_race_studio_running() { return zek::is_race_studio_running(); }

// The explanation and diagnostic file come from the network survey's rules; until those are
// in the engine there is nothing to explain with, and no file is written.
std::vector<std::string> EngineDashNetwork::zero_found_diagnosis(
    bool rs3_running, const nlohmann::ordered_json& extra,
    std::optional<std::filesystem::path>& diag_path) {
  (void)rs3_running;
  (void)extra;
  diag_path.reset();
  return {};
}

}  // namespace zek
