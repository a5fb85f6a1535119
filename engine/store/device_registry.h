#pragma once

// What the engine knows about each address, shared by discovery, the conversations and the
// front ends: the device family a probe or a reply found, the identity the dash last sent over
// UDP, the protocol generation its handshake reported, how its last download failed, and the
// best laps read from a lap timer's files.
//
// One mutex guards every map and is held only around one look-up or change, never across
// network I/O or a call out; it is a leaf lock (nothing is taken while it is held).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "engine/protocol/device_kind.h"
#include "engine/protocol/discovery_record.h"
#include "engine/store/download_failure.h"

namespace zek {

class DeviceRegistry {
 public:
  // Addresses the family and UDP identity maps hold at most. Replies from many thousands
  // of addresses (a hostile network, spoofed sources) must not grow them without end; a new
  // address beyond this is not recorded, the ones already known keep being updated.
  static constexpr std::size_t MAX_ADDRESSES = 4096;

  // ---- Device family (seeded from the configuration, then from probes and replies) ----
  std::optional<DeviceKind> kind(const std::string& ip) const;
  // The known family, else a MyChron (the family nothing has contradicted yet).
  DeviceKind kind_or_mychron(const std::string& ip) const;
  void set_kind(const std::string& ip, DeviceKind kind);
  std::map<std::string, DeviceKind> kinds() const;

  // ---- The latest UDP identity --------------------------------------------------------
  std::optional<DiscoveryRecord> udp_identity(const std::string& ip) const;
  void set_udp_identity(const std::string& ip, DiscoveryRecord record);
  std::map<std::string, DiscoveryRecord> udp_identities() const;

  // ---- Protocol generation the handshake reported -----------------------------------
  std::optional<int> stcp_version(const std::string& ip) const;
  void set_stcp_version(const std::string& ip, int generation);

  // ---- How the last download from the address failed (absent: none tried yet) --------
  std::optional<DownloadFailure> last_failure(const std::string& ip) const;
  void set_last_failure(const std::string& ip, DownloadFailure failure);

  // ---- Best lap (ms, when known) and lap count per lap-timer session ------------------
  // Keyed by (address, file name, size); only ever added to, so a session's file is read
  // once per run.
  using LapKey = std::tuple<std::string, std::string, std::int64_t>;
  using LapSummary = std::pair<std::optional<int>, int>;
  std::optional<LapSummary> best_lap(const LapKey& key) const;
  void set_best_lap(const LapKey& key, LapSummary lap);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, DeviceKind> kinds_;
  std::map<std::string, DiscoveryRecord> udp_identities_;
  std::map<std::string, int> stcp_versions_;
  std::map<std::string, DownloadFailure> last_failures_;
  std::map<LapKey, LapSummary> best_laps_;
};

}  // namespace zek
