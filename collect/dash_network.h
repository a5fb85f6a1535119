#pragma once

// The engine's network operations that the collector calls, behind one small interface:
// the collector's scan and download rules are then tested against scripted answers as well
// as against the simulator, and the window and the command line hand in the same engine.
// Every operation answers with a result, never an exception for a network failure (an
// invalid subnet text is the one error a scan raises).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"
#include "engine/support/result.h"

namespace zek {

class MychronDownloader;
class CancelEvent;

// Why a scan found nothing, in the lines the log shows, and where the diagnostic file went
// (none when it could not be written).
struct ZeroFoundDiagnosis {
  std::vector<std::string> lines;
  std::optional<std::filesystem::path> diag_path;
};

class DashNetwork {
 public:
  using ProgressFn = std::function<void(std::int64_t received, std::int64_t total)>;
  using ConvertFn = std::function<void()>;

  virtual ~DashNetwork() = default;

  // ---- Finding dashes -----------------------------------------------------------------
  // The addresses that answered, in answer order.
  virtual std::vector<std::string> quick_ping(const std::vector<std::string>& ips,
                                              double timeout_s) = 0;
  // A subnet sweep; `restrict_to` empty means the whole network.
  virtual std::vector<MychronDevice> scan_network(const std::optional<std::string>& subnet,
                                                  bool update_state,
                                                  const std::vector<std::string>& restrict_to,
                                                  bool skip_if_busy) = 0;
  // UDP-only sweep that follows Setup dashes to new addresses: every reply, in the order
  // the replies came.
  virtual std::vector<DiscoveryRecord> rescue_scan_for_moved_devices() = 0;
  // Cuts a running sweep short.
  virtual void cancel_scan() = 0;
  // Of the last sweep: addresses whose port 2000 accepted but the handshake failed, with the
  // raw reply (insertion order), and what such an address sent unasked.
  virtual std::vector<std::pair<std::string, std::string>> port_open_ips() = 0;
  virtual std::map<std::string, std::string> passive_banner_ips() = 0;

  // The engine's list of found dashes.
  virtual std::vector<MychronDevice> found_devices() = 0;
  // Drops the dash's record from the list and appends this one.
  virtual void replace_found_device(const MychronDevice& device) = 0;
  virtual void clear_found_devices() = 0;

  // ---- Talking to one dash (the caller holds the dash's lock) ------------------------
  virtual std::vector<SessionInfo> get_device_info_and_listing(MychronDevice& device) = 0;
  virtual std::vector<SessionInfo> get_file_listing(MychronDevice& device) = 0;
  // The saved file (.xrk, or .xrz when the conversion failed), or the failure, which the
  // engine has already said on the console and in the connection log. Its kind is what the
  // retry verdict reads: `handshake` when the dash took the connection but never answered
  // the handshake, `permission` when another program holds the file. A lap timer's session
  // gets its lap count and best lap filled in.
  virtual Result<std::filesystem::path> download_file(const MychronDevice& device,
                                                      SessionInfo& session,
                                                      const std::filesystem::path& dest,
                                                      const ProgressFn& progress,
                                                      const ConvertFn& on_convert) = 0;
  // The same transfer with a cancel signal: once `cancel` is set the transfer ends within
  // one chunk, leaves nothing behind and answers a failure. Without an override the cancel
  // signal is only honoured between transfers.
  virtual Result<std::filesystem::path> download_file_cancellable(
      const MychronDevice& device, SessionInfo& session, const std::filesystem::path& dest,
      const ProgressFn& progress, const ConvertFn& on_convert, const CancelEvent* cancel) {
    (void)cancel;
    return download_file(device, session, dest, progress, on_convert);
  }
  // Stamps the session label into a converted file: what was set ("VTY -> 'label'") or
  // the reason it was not.
  virtual Result<std::string> rewrite_xrk_venue_type(const std::filesystem::path& xrk,
                                                     const std::string& label) = 0;
  // Writes the dash's queued settings edit after a good listing; nothing queued: no-op.
  virtual void flush_pending_metadata(const MychronDevice& device) { (void)device; }

  // ---- Diagnostics --------------------------------------------------------------------
  virtual bool is_race_studio_running() = 0;
  // Surveys the adapters and explains why nothing was found (the zero-found lines), then
  // writes the diagnostic file with `extra`; its path when it was written.
  virtual ZeroFoundDiagnosis zero_found_diagnosis(bool rs3_running,
                                                  const nlohmann::ordered_json& extra) = 0;
};

}  // namespace zek
