#pragma once

// The one stack every front end drives: the network over the real engine, the collector
// (manual scans and downloads), the settings operations (which write an edit queued while
// a dash was away after its next good listing), auto mode and the live presence behind the
// badges, built and torn down in the one right order. The window, the command line, the
// demo and the tests construct it the same way, and call its verbs; the parts talk to each
// other only through their own public operations.
//
// Ownership and order: network < collector < settings < auto mode < presence (each built
// after and destroyed before the ones to its left). `close` stops auto mode (its transfers
// end within one chunk), then the collector's manual work, then joins every thread; the
// presence monitor itself belongs to the engine and is stopped by the front end first.
//
// Threads: every verb may be called from the front end's thread; long work runs on the
// parts' own threads and reports through CollectorEvents.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "collect/auto_mode.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "collect/live_presence.h"
#include "collect/settings_ops.h"
#include "collect/setup_flow.h"
#include "engine/discovery/survey.h"

namespace zek {

class AutoStack {
 public:
  AutoStack(MychronDownloader& engine, std::shared_ptr<CollectorEvents> events,
            AutoMode::Options options = {});
  // Closes (see close) before anything beneath it goes.
  ~AutoStack();
  AutoStack(const AutoStack&) = delete;
  AutoStack& operator=(const AutoStack&) = delete;

  // ---- Manual scans and downloads -----------------------------------------------------------
  void scan() { collector_.scan(); }
  std::optional<Refusal> scan_one(const std::string& ip) { return collector_.scan_one(ip); }
  std::optional<Refusal> download_all() { return collector_.download_all(); }
  std::optional<Refusal> download_selected(const std::vector<std::string>& selected_ids,
                                           const std::vector<TableRow>& table) {
    return collector_.download_selected(selected_ids, table);
  }
  std::optional<Refusal> download_dash(const std::string& ip) {
    return collector_.download_dash(ip);
  }
  std::optional<Refusal> download_keys(const std::vector<std::string>& keys, bool force) {
    return collector_.download_keys(keys, force);
  }
  // Blocks until no manual operation runs.
  void wait_idle() { collector_.wait_idle(); }
  bool is_running() const { return collector_.is_running(); }
  // Stop: the running manual scan or download ends (see Collector::stop).
  void stop() { collector_.stop(); }
  bool manual_running() const { return collector_.manual_running(); }
  // Retry failed: the last download run's failures still listed (of one dash, when given).
  std::vector<std::string> failed_keys(const std::optional<std::string>& ip = std::nullopt) const {
    return collector_.failed_keys(ip);
  }
  std::optional<Refusal> retry_failed(const std::optional<std::string>& ip = std::nullopt) {
    return collector_.retry_failed(ip);
  }
  // Subnet for scans instead of the configured one (the command line's --subnet).
  void set_subnet_override(std::optional<std::string> subnet) {
    collector_.set_subnet_override(std::move(subnet));
  }

  // ---- What the scans and downloads found ----------------------------------------------------
  const SessionModel& model() const { return collector_.model(); }
  std::vector<MychronDevice> scan_devices() const { return collector_.scan_devices(); }
  // Every dash the engine found in this run, with how its last listing went.
  std::vector<MychronDevice> found_devices() { return network_.found_devices(); }
  void clear_found_devices() { network_.clear_found_devices(); }
  DownloadSummary last_download_summary() const { return collector_.last_download_summary(); }
  int history_unsaved() const { return collector_.history_unsaved(); }
  TableInputs table_inputs() const { return collector_.table_inputs(); }
  bool is_race_studio_running() { return network_.is_race_studio_running(); }

  // ---- Devices -----------------------------------------------------------------------------
  std::string friendly_name(const std::string& ip) const {
    return collector_.inventory().friendly_name(ip);
  }
  std::map<std::string, MychronDevice> discovered_devices() const {
    return collector_.inventory().discovered_devices();
  }
  // Forgets the dashes noticed outside the Setup list.
  void clear_discovered() { collector_.inventory().clear_discovered(); }
  // Takes the names the heartbeat heard; true when a stored name changed.
  bool sync_names_from_udp() { return collector_.inventory().sync_names_from_udp(); }
  // Appends a Setup record for a dash noticed outside the list (the caller saves).
  void add_setup_device(const MychronDevice& device) {
    collector_.inventory().add_setup_device(device);
  }

  // ---- Setup --------------------------------------------------------------------------------
  // Reads the names of the dashes the setup survey found, a few at a time. Each read holds
  // the dash's lock for its one conversation, as every listing, transfer and settings write
  // does, so it never meets an auto-mode transfer on the same dash (a second connection can
  // wedge a dash). A dash whose lock is taken, or that the engine marks busy, is left alone
  // and reported through `busy`; a read that learned something reaches `fetched`, one that
  // failed nothing. Blocks until every read ended; `cancelled` ends it early.
  void fetch_setup_names(const std::vector<MychronDevice>& devices,
                         const std::function<bool()>& cancelled,
                         const std::function<void(const std::string& ip)>& busy,
                         const std::function<void(const MychronDevice&)>& fetched);
  // The unrestricted look at the network behind the setup: adapters, network kind, Race
  // Studio 3, a full sweep, each step reported to `progress` (step, state, text) as it resolves.
  SurveyReport survey_network(
      const std::function<void(const std::string& step, StepState state,
                               const std::string& text)>& progress);
  // The diagnostic report of a survey that found nothing, beside the connection log; absent
  // without a connection log or when it cannot be written.
  std::optional<std::filesystem::path> write_survey_diagnostics(const SurveyReport& report);
  // What the Setup list editor's "Add Device" found: a full scan with its defaults (it
  // updates the found devices and the cached addresses, and waits for any sweep in progress)
  // and the heartbeat's identity of each address. A failing scan finds nothing.
  struct SetupScan {
    std::vector<MychronDevice> found;
    std::map<std::string, DiscoveryRecord> udp;
  };
  SetupScan scan_for_setup();

  // ---- Auto mode ------------------------------------------------------------------------------
  void start_auto(bool scan_only = false) { autom_.start_auto(scan_only); }
  void auto_scan() { autom_.start_auto(true); }
  void stop_auto() { autom_.stop_auto(); }
  void toggle_auto() { autom_.toggle_auto(); }
  // Why Auto Mode cannot start now (a manual operation holds the running flag), or nothing.
  std::optional<Refusal> auto_start_refusal(bool scan_only) const {
    return autom_.start_refusal(scan_only);
  }
  void toggle_auto_scan() { autom_.toggle_auto_scan(); }
  bool auto_mode() const { return autom_.auto_mode(); }
  bool auto_scan_only() const { return autom_.auto_scan_only(); }
  bool has_auto_job(const std::string& ip) const { return autom_.has_auto_job(ip); }
  int cycle_count() const { return autom_.cycle_count(); }
  // Minutes the next cycle waits (the run's --interval, else the setting; see
  // AutoMode::cycle_interval).
  double cycle_interval_minutes() const { return autom_.cycle_interval().minutes; }
  std::optional<std::string> countdown_text() const { return autom_.countdown_text(); }
  // Until `n` cycles of the current run have finished; false on timeout or stop.
  bool wait_cycles(int n, double timeout_s) { return autom_.wait_cycles(n, timeout_s); }
  // Until nothing is queued, waiting or transferring; false on timeout or stop.
  bool wait_drained(double timeout_s) { return autom_.wait_drained(timeout_s); }
  // Waits for every thread of every auto run (after stop_auto).
  void join_auto() { autom_.join(); }

  // ---- Live presence behind the badges --------------------------------------------------------
  Badge badge(const std::string& ip) const { return presence_.badge(ip); }
  std::map<std::string, Badge> badges() const { return presence_.badges(); }
  bool presence_available() const { return presence_.presence_available(); }
  void scan_status(const std::string& ip, ChipStatus status) { presence_.scan_status(ip, status); }
  void device_chips(const std::vector<MychronDevice>& devices) { presence_.device_chips(devices); }
  void device_count(const std::vector<MychronDevice>& devices) { presence_.device_count(devices); }
  void device_recovered(const std::string& ip) { presence_.device_recovered(ip); }
  void auto_badge(const std::string& ip, Badge state) { presence_.auto_badge(ip, state); }
  // `monitor_online`: the presence monitor's current view of the address, absent without one.
  void presence_event(PresenceChange change, const std::string& ip, const DiscoveryRecord& record,
                      std::optional<bool> monitor_online) {
    presence_.presence_event(change, ip, record, monitor_online);
  }
  void presence_availability(bool available, const std::string& reason) {
    presence_.presence_availability(available, reason);
  }
  // True the first time in this run a notice is asked for this dash; false afterwards.
  bool claim_new_device_notice(const std::string& ip) {
    return presence_.claim_new_device_notice(ip);
  }

  // ---- Dash settings and format (blocking: run them off the window thread) ---------------------
  DeviceKind device_kind(const std::string& ip) const { return settings_.device_kind(ip); }
  std::string current_vehicle(const std::string& ip) const {
    return settings_.current_vehicle(ip);
  }
  // Writes only these settings, or queues them when the dash does not answer.
  EditOutcome write_or_queue(const std::string& ip, const Metadata& edit) {
    return settings_.write_or_queue(ip, edit);
  }
  SettingsLoad load_settings(const std::string& ip) { return settings_.load_device_settings(ip); }
  OpResult save_settings(const std::string& ip, const Metadata& values) {
    return settings_.save_device_settings(ip, values);
  }
  OpResult change_vehicle(const std::string& ip, const std::string& value) {
    return settings_.change_vehicle(ip, value);
  }
  FormatPreview preview_format(const std::string& ip) { return settings_.preview_format(ip); }
  FormatOutcome format(const std::string& ip) { return settings_.format_one(ip); }
  std::vector<FormatPreview> preview_format_all() { return settings_.preview_format_all(); }
  std::vector<FormatOutcome> format_all(const std::vector<FormatPreview>& targets,
                                        const std::function<void(int, int)>& on_step = {}) {
    return settings_.format_all(targets, on_step);
  }

  // Stops auto mode, ends manual work (transfers within one chunk) and joins every thread.
  // Idempotent; the stack refuses nothing afterwards but starts nothing either.
  void close();

 private:
  friend struct AutoStackTestAccess;

  MychronDownloader& engine_;
  EngineDashNetwork network_;
  Collector collector_;
  SettingsOps settings_;
  AutoMode autom_;
  LivePresence presence_;
  bool closed_ = false;
};

}  // namespace zek
