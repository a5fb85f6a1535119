#pragma once

// The engine: one object per process. It owns the configuration store and the download
// history (store/config_store.h, store/download_history.h), the connection log, and the
// per-address maps every subsystem shares, and keeps the product's operation names around
// them. The operations are implemented in one file per subsystem (store/config.cpp,
// store/history.cpp, store/identity.cpp, ...).
//
// Locking: the configuration store has one (re-entrant) lock; every read or change goes
// through with_config() or the typed getters, and save_config() writes a snapshot taken
// under it. The history has its own lock, which also serialises its saves. Each per-address
// map has its own mutex. Lock order where two are held: configuration, then a per-address
// map.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/discovery/discovery_socket.h"
#include "engine/discovery/interfaces.h"
#include "engine/discovery/ordered_map.h"
#include "engine/discovery/presence_change.h"
#include "engine/protocol/device_driver.h"
#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"
#include "engine/protocol/settings_text.h"
#include "engine/store/config_store.h"
#include "engine/store/device_registry.h"
#include "engine/store/download_history.h"
#include "engine/store/retries.h"
#include "engine/store/team_folder.h"
#include "engine/support/conn_log.h"
#include "engine/support/result.h"
#include "engine/support/timings.h"
#include "mychron/xrk.h"
#include "platform/atomic_file.h"
#include "platform/bytes.h"
#include "unigo/unigo_driver.h"
#include "unigo/unigo_mdns.h"

namespace zek {

class AimUdpService;
class UnigoOneDriver;
class PresenceMonitor;
struct SurveyReport;

// What a UDP reply proves about the dash it names: it answered a probe this program sent to
// that address within the probe's window, or it came unasked (from anyone, with any MAC).
enum class UdpEvidence { answered_probe, unsolicited };

struct MychronDownloaderOptions {
  // Root folder of downloaded sessions; when absent, the configuration's "output_dir".
  std::optional<std::filesystem::path> output_dir;
  // Name of the configuration file inside the state folder.
  std::string config_filename = "config.json";
  // The connection log to use; when empty, a new log is opened in the state folder's
  // "logs" (tests hand in a recording one).
  std::shared_ptr<ConnLog> conn_log;
};

class MychronDownloader {
 public:
  using Json = nlohmann::ordered_json;
  using LivenessCheck = std::function<bool(const std::string& ip)>;

  explicit MychronDownloader(MychronDownloaderOptions options = {}, Timings timings = {});
  ~MychronDownloader();
  MychronDownloader(const MychronDownloader&) = delete;
  MychronDownloader& operator=(const MychronDownloader&) = delete;

  // ---- State folder and configuration (store/config.cpp) --------------------------------

  // "%APPDATA%\ZEK" on Windows, "~/.zek" elsewhere; created when missing.
  static std::filesystem::path zek_appdata_dir();

  // Writes the whole configuration atomically; does nothing while saves are blocked.
  void save_config();
  bool config_saves_blocked() const { return config_.saves_blocked(); }

  // Every read or change of the configuration is atomic with respect to the others.
  // f reads the object under the configuration lock; keep it short, no network I/O. Changes
  // go through set_setting(), or, for the rules that edit the object as a whole, through
  // ConfigEdit (engine/store/config_edit.h).
  template <class F>
  decltype(auto) with_config(F&& f) const {
    return config_.with(std::forward<F>(f));
  }
  Json config_snapshot() const;
  Json config_get(std::string_view key) const;  // null when absent
  // Changes one key in memory; the caller saves with save_config().
  void config_set(std::string_view key, Json value);
  // One setting, typed: engine/store/settings.h holds its key, default and check.
  template <class S>
  auto setting(const S& s) const {
    return config_.setting(s);
  }
  // Changes one setting in memory; the caller saves with save_config().
  template <class S, class V>
  void set_setting(const S& s, V&& value) {
    config_.with([&](Json& c) { Settings::set(c, s, std::forward<V>(value)); });
  }
  const ConfigStore& config() const { return config_; }

  // Copies the detected-protocol map into "cached_device_types", sorted by address; the
  // caller saves.
  void persist_detected_types();

  // ---- Download history (store/history.cpp) ---------------------------------------------

  void save_history();
  // What identifies this listed session of this address: its size, date and hour, and the
  // serial of the dash's latest discovery reply from the address (unknown without one).
  SessionIdentity session_identity(const std::string& ip, const SessionInfo& session) const;
  // For display: a history record of this address and file name matches this session (its
  // size, date, hour and the dash's serial; a field unknown on either side does not count).
  bool was_downloaded(const std::string& ip, const SessionInfo& session) const;
  // For the download decision: false whenever "skip_downloaded" is false.
  bool is_downloaded(const std::string& ip, const SessionInfo& session) const;
  // Records the session with its saved path, its identity and the current time, and saves;
  // thread-safe. Older sessions of the same name stay in the history. False when the history
  // file could not be written (the record stays in memory).
  // The record also keeps what the day sheet shows of the session (driver, vehicle, track,
  // kind, laps, best lap) and the championship, round and session label of the session bar;
  // `device`, when given, names the driver and vehicle a session does not carry itself.
  bool mark_downloaded(const std::string& ip, const SessionInfo& session,
                        const std::filesystem::path& saved_path,
                        const MychronDevice* device = nullptr);
  // The saved path of the history record that is this session; never another session's
  // file of the same name.
  std::optional<std::string> downloaded_path(const std::string& ip,
                                              const SessionInfo& session) const;
  Json history_snapshot() const;
  // Empties the history and saves it (the settings dialog's cache clearing).
  void clear_history();

  // ---- Team folder (store/team_engine.cpp) ----------------------------------------------

  // The team folder (absolute) when one is set: the root of the filed tree then, in place
  // of the output folder.
  std::optional<std::filesystem::path> team_root() const;
  // The root of the filed tree: the team folder when one is set, else the output folder.
  std::filesystem::path tree_root() const;
  // This laptop's id in the team: made at random and saved the first time it is asked for.
  std::string team_laptop_id();
  // Reads every published history of the team folder again (none without a team folder).
  void team_refresh();
  std::shared_ptr<const TeamView> team_view() const { return team_.view(); }
  // Publishes this laptop's history, its Setup dashes and its claims with a fresh heartbeat,
  // after adding the patterns the folder sync must ignore. Nothing without a team folder.
  Result<> team_publish();
  // Another laptop's record of this listed session; none without a team folder.
  std::optional<TeamHit> team_holder(const std::string& ip, const SessionInfo& session) const;

  // ---- Destination paths (store/dest_path_engine.cpp) -----------------------------------

  // The full path a session is filed under. Never an existing file that holds a different
  // session (a counter is added before the suffix then). Creates nothing on disk.
  std::filesystem::path build_dest_path(const MychronDevice& device,
                                         const SessionInfo& session) const;

  // ---- Dash identity (store/identity.cpp) -----------------------------------------------

  // After a UDP reply with a MAC: follows a setup record to the dash's new address. Only a
  // reply that answered a probe of ours moves a record, and only when the record's old
  // address no longer takes a connection; an unsolicited one may only fill in a missing MAC
  // of the record at its own address.
  void reconcile_device_identity(const std::string& ip, const std::string& mac,
                                  UdpEvidence evidence);
  // After a listing read the dash's live names; true when a record's address was rewritten.
  bool reconcile_device_identity_by_name(const std::string& ip, const std::string& device_name,
                                          const std::string& driver_name,
                                          const LivenessCheck& is_alive);
  // A busy address, or one that accepts a TCP connection on port 2000 within the timeout.
  // Only connects and closes: a handshake could wedge a dash that is busy elsewhere.
  bool address_answers(const std::string& ip, double timeout_s = 0.5) const;

  // ---- Busy marks (store/busy_marks.cpp) ------------------------------------------------

  void mark_download_active(const std::string& ip);
  void clear_download_active(const std::string& ip);
  void mark_busy(const std::string& ip);
  void clear_busy(const std::string& ip);
  bool is_busy(const std::string& ip) const;
  bool any_busy() const;

  // A short TCP look at an address (a probe, a ping, the liveness connect) holds a probe
  // mark while its connection may be open. Taking it fails when the address is busy, in the
  // same step as the check, and a listing or download that starts meanwhile waits until the
  // mark is released: the dash never sees a probe's connection beside a conversation.
  class ProbeMark {
   public:
    ProbeMark(ProbeMark&& other) noexcept;
    ProbeMark& operator=(ProbeMark&& other) noexcept;
    ProbeMark(const ProbeMark&) = delete;
    ProbeMark& operator=(const ProbeMark&) = delete;
    ~ProbeMark();

   private:
    friend class MychronDownloader;
    ProbeMark(const MychronDownloader* engine, std::string ip);
    const MychronDownloader* engine_;
    std::string ip_;
  };
  std::optional<ProbeMark> try_probe_mark(const std::string& ip) const;

  // ---- Device drivers (protocol/device_driver.h) ----------------------------------------
  //
  // Listing, download, settings and format go to the driver of the device's family, chosen
  // here once (mychron_downloader.cpp); the conversations themselves are below.

  // The driver of one device family.
  DeviceDriver& driver_for(DeviceKind kind) const;

  // ---- Listing (mychron_downloader.cpp; a dash's conversation is in mychron/) ------------

  // The listing every window path uses: marks the address busy and runs the driver's
  // listing (for a dash: the legacy device-info layout, then RS3 when the dash answered with
  // an echo only). Fills connected, last_error, listing_ok, sessions, names and metadata;
  // never raises for network failures.
  std::vector<SessionInfo> get_device_info_and_listing(MychronDevice& device);
  // The older listing with longer windows: sets only `sessions` for a dash.
  std::vector<SessionInfo> get_file_listing(MychronDevice& device);

  // ---- Transfer (mychron_downloader.cpp, protocol/transfer_convert.cpp) ----------------

  using ProgressCallback = DeviceDriver::ProgressCallback;

  // Copies one session to `dest` (an ".xrz" path from build_dest_path) and converts it.
  // Returns the ".xrk" path, the ".xrz" path when only the conversion failed, or the
  // failure (how far it got is also in registry().last_failure). A `handshake` failure (the
  // dash connected but never took the handshake) and a `stopped` one were said on the console
  // and in the log by the step itself; any other one is reported here.
  // Holds the download mark throughout; never raises for network or file errors. A lap
  // timer's session gets its best lap and lap count filled in and is recorded in the history
  // here.
  Result<std::filesystem::path> download_file(const MychronDevice& device,
                                                     SessionInfo& session,
                                                     const std::filesystem::path& dest,
                                                     const ProgressCallback& progress = {},
                                                     const std::function<void()>& on_convert = {},
                                                     const CancelEvent* cancel_event = nullptr);
  // Streams the file in 1 MiB blocks.
  static StreamState zlib_stream_state(const std::filesystem::path& path);
  // Inflates the ".xrz" into its ".xrk" sibling block by block and removes the ".xrz";
  // absent (and the ".xrz" untouched) when it cannot.
  static std::optional<std::filesystem::path> convert_xrz_to_xrk(const std::filesystem::path& xrz);

  // ---- Settings and format (protocol/settings_commands.cpp, mychron/dash_settings.cpp) --

  // Read through a listing; a `listing` failure carries the listing's reason. The words a
  // user reads are made by settings_text.h.
  Result<MetadataRead> get_device_metadata(MychronDevice& device);
  // Writes all seven settings (missing keys are cleared on the dash); an encoding failure
  // for a value outside ASCII comes before connecting. Done only when the dash answered the
  // edit (or held the line until the reply's window ran out) and a read-back of its names
  // shows the device and driver names written; else an `unconfirmed` failure says why.
  Result<> set_device_metadata(MychronDevice& device, const Metadata& metadata);
  // Erases every session on the dash; timeout defaults to timings().format_timeout_s.
  Result<> format_memory(MychronDevice& device, std::optional<double> timeout_s = std::nullopt);

  // ---- AiM UDP discovery (discovery/udp_sweep.cpp) -------------------------------------

  // Probes the addresses over AiM UDP and gathers the replies within the window (default
  // timings.udp_sweep_window_s): through the shared service while it runs, else on a socket
  // of its own on port 36002. Empty when UDP discovery is off or the port cannot be had.
  std::map<std::string, DiscoveryRecord> udp_sweep(const std::vector<std::string>& addresses,
                                                    std::optional<double> timeout_s = std::nullopt);
  // The running discovery service (while presence runs), or null.
  std::shared_ptr<AimUdpService> udp_service() const;
  // Whether the latest reply the running service kept from the address answered one of its
  // probes (false without a service).
  bool udp_reply_answered_probe(const std::string& ip) const;
  void set_udp_service(std::shared_ptr<AimUdpService> service);

  // ---- Presence and survey (discovery/presence_start.cpp, discovery/survey_engine.cpp) ---

  // Starts the shared discovery service and the presence monitor on it (from then on every
  // UDP sweep goes through the service). Null when the configuration turns UDP discovery or
  // the heartbeat off; the running monitor when one runs already. on_event runs on the
  // service's receive thread and on the heartbeat thread; on_availability as the service's
  // availability callback.
  std::shared_ptr<PresenceMonitor> start_presence(
      std::function<void(PresenceChange change, const std::string& address,
                         const DiscoveryRecord& record)> on_event,
      std::function<void(bool available, const std::string& reason)> on_availability = {});
  // Stops and forgets the monitor and the service; later sweeps bind their own socket.
  void stop_presence();
  // The running monitor, or null.
  std::shared_ptr<PresenceMonitor> presence_monitor() const;

  // The unrestricted look at the network behind the router setup: adapters, network kind,
  // Race Studio 3, a full sweep, and a report of each step as it resolves, both to
  // `progress` (step, state, text) and to the connection log. Never raises.
  SurveyReport survey_network(
      const std::function<void(const std::string& step, const std::string& state,
                               const std::string& text)>& progress = {});

  // The window's stop actions cut a running scan short; the next scan starts uncancelled.
  void cancel_scan() { scan_cancel_.store(true); }
  bool scan_cancelled() const { return scan_cancel_.load(); }
  // Makes the sweep's own socket; tests bind a loopback address of their own.
  void set_udp_socket_factory(DiscoverySocketFactory factory) {
    udp_socket_factory_ = std::move(factory);
  }

  // ---- Scan and quick ping (discovery/scan_network.cpp, probe.cpp, quick_ping.cpp,
  //      rescue_scan.cpp) ----------------------------------------------------------------

  // Full sweep of every planned address of the local subnets (subnet absent or "auto":
  // the configured one, else detected), or of `restrict_to_ips` only. Serialised by
  // sweep_lock_; with skip_if_busy a sweep already running makes this return empty at once.
  // With update_state the found devices replace found_devices() and the cached addresses
  // are extended and saved. Throws std::invalid_argument for an invalid subnet text.
  std::vector<MychronDevice> scan_network(
      std::optional<std::string> subnet = std::nullopt, bool update_state = true,
      std::optional<std::vector<std::string>> restrict_to_ips = std::nullopt,
      bool skip_if_busy = false);
  // The addresses that answered: UDP answers first (returns at once when all answered
  // over UDP), then the others in the order their probes answered. Busy addresses are
  // skipped without connecting.
  std::vector<std::string> quick_ping(const std::vector<std::string>& ips, double timeout_s = 0.5);
  // UDP-only sweep (never opens port 2000, takes no sweep lock) that follows setup dashes
  // to new addresses by MAC. Every reply, by address.
  std::map<std::string, DiscoveryRecord> rescue_scan_for_moved_devices();
  // The lap timer's HTTP probe (an mDNS candidate is confirmed by it); false on any failure.
  bool unigo_probe(const std::string& ip, double timeout_s) const;

  // One address of a sweep: STCP and the lap timer's HTTP probe at once, STCP first when both
  // answer. The address or absent.
  std::optional<std::string> probe_ip(const std::string& ip);
  // STCP handshake probe; records port-open-but-silent addresses and their banner.
  bool probe_mychron(const std::string& ip, double timeout_s);

  // The devices of the last state-updating scan.
  std::vector<MychronDevice> found_devices() const;
  void set_found_devices(std::vector<MychronDevice> devices);

  // Addresses that accepted port 2000 but not the handshake, with the raw reply, in the
  // order they were found; and what such an address sent unasked on a second connection
  // (at most 64 bytes). Both describe the last scan only.
  std::vector<std::pair<std::string, Bytes>> port_open_ips() const {
    return port_open_ips_.snapshot();
  }
  std::vector<std::pair<std::string, Bytes>> passive_banners() const {
    return passive_banner_ips_.snapshot();
  }
  // Where the scan reads adapters and routes; null = the system. Tests hand in fixtures.
  const std::shared_ptr<const NetworkQueries>& network_queries() const { return network_queries_; }
  void set_network_queries(std::shared_ptr<const NetworkQueries> queries) {
    network_queries_ = std::move(queries);
  }

  // ---- State --------------------------------------------------------------------------

  // Every time limit and retry pause; tests scale them down before any call.
  const Timings& timings() const { return timings_; }
  void set_timings(const Timings& timings) { timings_ = timings; }
  // The state files, fixed by the constructor.
  const std::filesystem::path& config_file() const { return config_.file(); }
  const std::filesystem::path& history_file() const { return history_.file(); }

  // The root folder of downloaded sessions (absolute). The settings dialog may change it
  // while transfers run: each destination is built from the folder of the moment, so a
  // download in flight finishes where it started.
  std::filesystem::path output_dir() const;
  // Creates `folder` with its parents and switches to it; on failure nothing changes and the
  // failure says why.
  Result<> set_output_dir(const std::filesystem::path& folder);

  // The connection log; the null log until the constructor opens the real one.
  static const std::shared_ptr<ConnLog> NULL_CONN_LOG;
  const std::shared_ptr<ConnLog>& conn_log() const { return conn_log_; }

  // What the engine knows per address (family, UDP identity, protocol generation, last
  // download failure, lap-timer best laps), behind one lock.
  DeviceRegistry& registry() { return registry_; }
  const DeviceRegistry& registry() const { return registry_; }

  // The lap-timer driver; tests and the demo point it at a simulated unit before any call.
  const std::shared_ptr<const unigo::UnigoDriver>& unigo_driver() const { return unigo_driver_; }
  void set_unigo_driver(std::shared_ptr<const unigo::UnigoDriver> driver) {
    unigo_driver_ = std::move(driver);
  }
  // Moves a finished download over its destination (atomically, or not at all).
  using ReplaceFile = std::function<platform::FileStatus(const std::filesystem::path&,
                                                         const std::filesystem::path&)>;
  platform::FileStatus replace_over(const std::filesystem::path& from,
                                    const std::filesystem::path& to) const {
    return replace_file_(from, to);
  }
  // Tests stand in a destination another program holds.
  void set_replace_file(ReplaceFile replace) { replace_file_ = std::move(replace); }

 private:
  // Internals of the operations above, called only inside the engine.
  // Reads the configuration file laid over the defaults (called once by the constructor).
  Json _load_config();
  Json _load_history();
  // The same file name in a given folder: a lap timer's name is completed after its
  // transfer, which must land in the folder it started in.
  std::filesystem::path _build_dest_path_in(const std::filesystem::path& folder,
                                            const MychronDevice& device,
                                            const SessionInfo& session) const;
  // UDP phase over all, then the probes of the rest with up to `at_once` addresses in
  // flight (default "probes_in_flight"). UDP answers first, then in the order the probes
  // answered.
  std::vector<std::string> _probe_ip_list(const std::vector<std::string>& ips,
                                          std::optional<int> at_once = std::nullopt);
  // A fresh device record typed from the detected-type map ("mychron" when unknown).
  MychronDevice _device_for(const std::string& ip) const;
  void _log_ping_results(const std::vector<std::string>& requested,
                         const std::vector<std::string>& answered);
  // The configured "scan_timeout" (seconds per probe).
  double _scan_timeout() const;
  // Stores a UDP reply's identity, types the address "mychron" and follows setup records by
  // MAC.
  void _record_udp_reply(const std::string& ip, const DiscoveryRecord& record);
  // A state-updating scan's end: devices, cached addresses, detected types, saved.
  void _store_scan_result(const std::vector<std::string>& found,
                          std::vector<MychronDevice> devices);
  // f edits the object under the configuration lock.
  template <class F>
  decltype(auto) edit_config(F&& f) {
    return config_.with(std::forward<F>(f));
  }
  friend struct ConfigEdit;
  friend struct MychronDownloaderTestAccess;
  // The lap timer's final name is built in the folder its transfer started in.
  friend class UnigoOneDriver;

  void _migrate_legacy_files();
  void _seed_detected_types();

  Timings timings_;
  // One per family, in the order of device_families().
  std::vector<std::unique_ptr<DeviceDriver>> drivers_;
  std::shared_ptr<ConnLog> conn_log_ = NULL_CONN_LOG;
  std::shared_ptr<const unigo::UnigoDriver> unigo_driver_ =
      std::make_shared<const unigo::UnigoDriver>(unigo::UrlOpener{}, timings_.unigo);

  std::atomic<bool> scan_cancel_{false};
  DiscoverySocketFactory udp_socket_factory_ = [] { return make_discovery_socket(); };
  std::shared_ptr<const NetworkQueries> network_queries_;

  // Held for the whole of each scan_network call.
  std::mutex sweep_lock_;
  // (probes finished, probes in total, addresses found so far); installed by the survey
  // before a scan starts. Its errors are swallowed.
  using ScanProgress = std::function<void(int finished, int total, int found)>;
  ScanProgress scan_progress_cb_;
  // The UDP bind warning was printed once already.
  std::atomic<bool> udp_bind_warned_{false};
  // The scan's mDNS socket; empty = the platform's.
  unigo::MdnsSocketFactory mdns_socket_factory_;
  GuardedOrderedMap<std::string, Bytes> port_open_ips_;
  GuardedOrderedMap<std::string, Bytes> passive_banner_ips_;
  ReplaceFile replace_file_ = &platform::replace_file;

  ConfigStore config_;
  DownloadHistory history_;
  DeviceRegistry registry_;
  mutable TeamHistories team_;  // read on first use when no cycle read it yet
  std::mutex team_publish_mutex_;  // one publication at a time, in order

  mutable std::mutex udp_service_mutex_;
  std::shared_ptr<AimUdpService> udp_service_;  // guarded by udp_service_mutex_

  // Held while presence starts or stops, so two starts never build two monitors.
  mutable std::mutex presence_mutex_;
  std::shared_ptr<PresenceMonitor> presence_monitor_;  // guarded by presence_mutex_
  mutable std::mutex devices_mutex_;
  std::vector<MychronDevice> devices_;  // guarded by devices_mutex_

  mutable std::mutex output_dir_mutex_;
  std::filesystem::path output_dir_;  // guarded by output_dir_mutex_

  mutable std::mutex active_download_mutex_;
  std::set<std::string> active_download_ips_;
  std::set<std::string> active_listing_ips_;
  mutable std::multiset<std::string> probing_ips_;  // guarded by active_download_mutex_
  mutable std::condition_variable probe_released_;
  void release_probe_mark(const std::string& ip) const;
  // Waits (bounded) until no probe holds ip; called with active_download_mutex_ held.
  void wait_for_probes(std::unique_lock<std::mutex>& lock, const std::string& ip);
};

}  // namespace zek
