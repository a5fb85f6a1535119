/*
 * Forwards the collector's network calls to one engine held by reference, which must outlive this
 * object. Most methods only adapt types on the way, turning raw reply bytes into strings or an
 * empty list into an absent option. Two pieces of state are guarded here, each by its own mutex:
 * edits of the engine's found list, and the metadata flusher that is set after construction. The
 * zero-found diagnosis does more: it surveys the adapters, combines them with the engine's
 * port-open map and writes a report file where it can.
 */
#include "collect/engine_dash_network.h"

#include <algorithm>

#include "engine/discovery/interfaces.h"
#include "engine/discovery/race_studio.h"
#include "engine/discovery/survey.h"
#include "engine/mychron_downloader.h"
#include "mychron/xrk.h"

namespace zek {

EngineDashNetwork::EngineDashNetwork(MychronDownloader& engine) : engine_(engine) {}

namespace {

// Copies byte for byte with no decoding, so the string may hold zero bytes or invalid UTF-8.
std::string bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::vector<std::string> EngineDashNetwork::quick_ping(const std::vector<std::string>& ips,
                                                       double timeout_s) {
  return engine_.quick_ping(ips, timeout_s);
}

std::vector<MychronDevice> EngineDashNetwork::scan_network(
    const std::optional<std::string>& subnet, bool update_state,
    const std::vector<std::string>& restrict_to, bool skip_if_busy) {
  std::optional<std::vector<std::string>> restriction;
  // An empty list means no restriction, so it is passed as an absent option and not as a present
  // list with no addresses in it.
  if (!restrict_to.empty()) restriction = restrict_to;
  return engine_.scan_network(subnet, update_state, restriction, skip_if_busy);
}

std::vector<DiscoveryRecord> EngineDashNetwork::rescue_scan_for_moved_devices() {
  std::vector<DiscoveryRecord> replies;
  for (auto& [ip, record] : engine_.rescue_scan_for_moved_devices()) {
    (void)ip;
    replies.push_back(record);
  }
  return replies;
}

void EngineDashNetwork::cancel_scan() { engine_.cancel_scan(); }

std::vector<std::pair<std::string, std::string>> EngineDashNetwork::port_open_ips() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [ip, reply] : engine_.port_open_ips()) {
    out.emplace_back(ip, bytes_text(reply));
  }
  return out;
}

std::map<std::string, std::string> EngineDashNetwork::passive_banner_ips() {
  std::map<std::string, std::string> out;
  for (const auto& [ip, banner] : engine_.passive_banners()) {
    out[ip] = bytes_text(banner);
  }
  return out;
}

std::vector<MychronDevice> EngineDashNetwork::found_devices() { return engine_.found_devices(); }

// Erases every entry with the device's address before appending, so the address ends up in the
// list once, at the end, whether or not it was there before.
void EngineDashNetwork::replace_found_device(const MychronDevice& device) {
  // One read-modify-write of the engine's list at a time from this side.
  std::lock_guard lock(found_mutex_);
  auto devices = engine_.found_devices();
  devices.erase(std::remove_if(devices.begin(), devices.end(),
                               [&](const MychronDevice& d) { return d.ip == device.ip; }),
                devices.end());
  devices.push_back(device);
  engine_.set_found_devices(std::move(devices));
}

void EngineDashNetwork::clear_found_devices() {
  // Takes the same mutex as replace_found_device. Without it a clear could land between that
  // method's read and its write, and the old list would come back.
  std::lock_guard lock(found_mutex_);
  engine_.set_found_devices({});
}

std::vector<SessionInfo> EngineDashNetwork::get_device_info_and_listing(MychronDevice& device) {
  return engine_.get_device_info_and_listing(device);
}

std::vector<SessionInfo> EngineDashNetwork::get_file_listing(MychronDevice& device) {
  return engine_.get_file_listing(device);
}

Result<std::filesystem::path> EngineDashNetwork::download_file(
    const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
    const ProgressFn& progress, const ConvertFn& on_convert) {
  // The null cancel event marks a download that the caller has no means to cancel.
  return download_file_cancellable(device, session, dest, progress, on_convert, nullptr);
}

Result<std::filesystem::path> EngineDashNetwork::download_file_cancellable(
    const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
    const ProgressFn& progress, const ConvertFn& on_convert, const CancelEvent* cancel) {
  return engine_.download_file(device, session, dest, progress, on_convert, cancel);
}

void EngineDashNetwork::set_metadata_flusher(MetadataFlusher flusher) {
  std::lock_guard lock(flusher_mutex_);
  flusher_ = std::move(flusher);
}

void EngineDashNetwork::flush_pending_metadata(const MychronDevice& device) {
  // The flusher is copied under the lock and called after its release. A slow flusher then does
  // not block set_metadata_flusher, and one that calls back into it does not deadlock on the
  // non-recursive mutex.
  MetadataFlusher flusher;
  {
    std::lock_guard lock(flusher_mutex_);
    flusher = flusher_;
  }
  if (flusher) flusher(device);
}

Result<std::string> EngineDashNetwork::rewrite_xrk_venue_type(const std::filesystem::path& xrk,
                                                              const std::string& label) {
  // The zek:: prefix is needed: the bare name would find this member first and call itself without
  // end. The same holds for is_race_studio_running below.
  return zek::rewrite_xrk_venue_type(xrk, label);
}

bool EngineDashNetwork::is_race_studio_running() { return zek::is_race_studio_running(); }

// The zero-found explanation: what the adapters, Race Studio 3 and the last scan's
// port-open map say, then the diagnostic file beside the connection log.
ZeroFoundDiagnosis EngineDashNetwork::zero_found_diagnosis(bool rs3_running,
                                                          const nlohmann::ordered_json& extra) {
  SurveyReport report;
  try {
    // Uses the engine's own network queries when it has them, otherwise the overload that takes
    // none.
    report.interfaces = engine_.network_queries() ? survey_interfaces(*engine_.network_queries())
                                                 : survey_interfaces();
  } catch (const std::exception&) {
    report.interfaces.clear();  // an unreadable adapter list explains nothing, it stops nothing
  }
  auto kept = report.kept();
  report.network = classify_network(kept);
  for (const auto& iface : kept) {
    // Keeps each subnet once, in the order first seen, and skips adapters without one: two
    // adapters on the same subnet add a single entry.
    if (!iface.subnet.empty() && std::find(report.subnets.begin(), report.subnets.end(),
                                           iface.subnet) == report.subnets.end()) {
      report.subnets.push_back(iface.subnet);
    }
  }
  report.rs3_running = rs3_running;
  for (const auto& [ip, reply] : engine_.port_open_ips()) {
    (void)reply;
    report.port_open_ips.push_back(ip);
  }

  // The facts repeat the part of the report that the user's lines are built from; the whole report
  // and the caller's extra go only to the file.
  ZeroFoundFacts facts;
  facts.rs3_running = rs3_running;
  facts.kept = kept;
  facts.dropped = report.dropped();
  facts.subnets = report.subnets;
  facts.port_open_ips = report.port_open_ips;
  ZeroFoundDiagnosis diagnosis;
  // Built before the file is attempted, so a failed write leaves the lines intact and only
  // diag_path unset.
  diagnosis.lines = zero_found_lines(facts);
  try {
    if (engine_.conn_log())
      diagnosis.diag_path = write_diag_report(*engine_.conn_log(), report, extra);
  } catch (const std::exception&) {
    // No file: the lines still explain the scan.
  }
  return diagnosis;
}

}  // namespace zek
