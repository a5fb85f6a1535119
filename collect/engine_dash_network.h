#pragma once

// The collector's network over the real engine: every call goes to MychronDownloader (or the
// engine module's free functions), so the window and the command line drive real dashes
// through the same seam the collector's tests script.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/dash_network.h"

namespace zek {

class MychronDownloader;

class EngineDashNetwork : public DashNetwork {
 public:
  explicit EngineDashNetwork(MychronDownloader& engine);

  std::vector<std::string> quick_ping(const std::vector<std::string>& ips,
                                      double timeout_s) override;
  std::vector<MychronDevice> scan_network(const std::optional<std::string>& subnet,
                                          bool update_state,
                                          const std::vector<std::string>& restrict_to,
                                          bool skip_if_busy) override;
  std::vector<DiscoveryRecord> rescue_scan_for_moved_devices() override;
  void cancel_scan() override;
  std::vector<std::pair<std::string, std::string>> port_open_ips() override;
  std::map<std::string, std::string> passive_banner_ips() override;

  std::vector<MychronDevice> found_devices() override;
  void replace_found_device(const MychronDevice& device) override;
  void clear_found_devices() override;

  std::vector<SessionInfo> get_device_info_and_listing(MychronDevice& device) override;
  std::vector<SessionInfo> get_file_listing(MychronDevice& device) override;
  Result<std::filesystem::path> download_file(const MychronDevice& device, SessionInfo& session,
                                              const std::filesystem::path& dest,
                                              const ProgressFn& progress,
                                              const ConvertFn& on_convert) override;
  Result<std::filesystem::path> download_file_cancellable(
      const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
      const ProgressFn& progress, const ConvertFn& on_convert, const CancelEvent* cancel) override;
  Result<std::string> rewrite_xrk_venue_type(const std::filesystem::path& xrk,
                                             const std::string& label) override;

  bool is_race_studio_running() override;
  ZeroFoundDiagnosis zero_found_diagnosis(bool rs3_running,
                                          const nlohmann::ordered_json& extra) override;

  // Who writes a dash's queued settings edit after a good listing (the settings operations;
  // they are built over this network, hence set afterwards). Unset: nothing is written.
  using MetadataFlusher = std::function<void(const MychronDevice&)>;
  void set_metadata_flusher(MetadataFlusher flusher);
  void flush_pending_metadata(const MychronDevice& device) override;

  MychronDownloader& engine() { return engine_; }

 private:
  MychronDownloader& engine_;
  std::mutex found_mutex_;  // serialises this side's edits of the engine's found list
  std::mutex flusher_mutex_;
  MetadataFlusher flusher_;
};

}  // namespace zek
