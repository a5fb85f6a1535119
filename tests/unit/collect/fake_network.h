/*
 * Plays a network of dashes from plain data and records what the collector asks and reports, so
 * its rules can be tested without sockets. A test fills the script fields, runs the collector,
 * then checks the noted calls and the kept events. Each of the two classes guards its records with
 * its own mutex, because the collector may call from other threads while the test thread looks on.
 * Script fields such as the listings are read without that lock, so they have to be set before the
 * work starts.
 */
#pragma once

// A scripted network for the collector's rules, and an event recorder.

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "collect/dash_network.h"
#include "collect/events.h"

namespace zek::test {

class FakeNetwork : public DashNetwork {
 public:
  // ---- Script ----
  std::set<std::string> answering;  // quick ping answers
  // scan_network(restrict_to, update_state) -> devices
  std::function<std::vector<MychronDevice>(const std::vector<std::string>&, bool)> scan;
  // Left unset, like scan, it stands for a search that finds nothing.
  std::function<std::vector<DiscoveryRecord>()> rescue;
  // By address. An address missing here is still a dash that answers, only with no sessions;
  // failures need one of the sets below.
  std::map<std::string, std::vector<SessionInfo>> listings;
  std::set<std::string> listing_fails;   // listing_ok false, no sessions
  std::set<std::string> listing_throws;  // the listing raises
  std::set<std::string> download_fails;  // file names whose transfer fails
  std::map<std::string, FailureKind> failure_kinds;  // by address; unlisted: stopped
  // What the last state-updating scan left behind. It is script and state at once: a test may fill
  // it beforehand, and the methods below change it under the mutex.
  std::vector<MychronDevice> found;
  std::vector<std::pair<std::string, std::string>> port_open;
  std::map<std::string, std::string> banners;
  bool rs3 = false;
  std::vector<std::string> zero_lines = {"No dash found.", "\u2192 Check the Wi-Fi."};
  // While this is empty, the diagnosis carries no path.
  std::filesystem::path diag_dir;
  // Called with the file name while a download holds the dash's lock.
  std::function<void(const std::string&)> during_download;

  // ---- Record ----
  mutable std::mutex mutex;
  std::vector<std::string> calls;
  nlohmann::ordered_json last_extra;

  // Takes the mutex itself, which is not recursive: calling it with the lock held would deadlock.
  // The methods below therefore note first and lock afterwards.
  void note(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  // Returns a copy, so the test can walk through it while other threads go on adding calls.
  std::vector<std::string> calls_copy() const {
    std::lock_guard lock(mutex);
    return calls;
  }
  int count(const std::string& prefix) const {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.rfind(prefix, 0) == 0;
    }));
  }

  std::vector<std::string> quick_ping(const std::vector<std::string>& ips, double) override {
    note("ping");
    std::vector<std::string> out;
    // The result keeps the order of the addresses asked for, not the sorted order of the set.
    for (const auto& ip : ips) {
      if (answering.count(ip)) out.push_back(ip);
    }
    return out;
  }
  std::vector<MychronDevice> scan_network(const std::optional<std::string>&, bool update_state,
                                          const std::vector<std::string>& restrict_to,
                                          bool skip_if_busy) override {
    note(std::string("scan") + (restrict_to.empty() ? " all" : " restricted") +
         (skip_if_busy ? " bg" : ""));
    // The script runs without the lock, so it may itself use note() or count().
    auto devices = scan ? scan(restrict_to, update_state) : std::vector<MychronDevice>{};
    // Without update_state the devices are only returned, and the earlier found list stays in
    // place.
    if (update_state) {
      std::lock_guard lock(mutex);
      found = devices;
    }
    return devices;
  }
  std::vector<DiscoveryRecord> rescue_scan_for_moved_devices() override {
    note("rescue");
    return rescue ? rescue() : std::vector<DiscoveryRecord>{};
  }
  void cancel_scan() override { note("cancel"); }
  std::vector<std::pair<std::string, std::string>> port_open_ips() override { return port_open; }
  std::map<std::string, std::string> passive_banner_ips() override { return banners; }
  std::vector<MychronDevice> found_devices() override {
    std::lock_guard lock(mutex);
    return found;
  }
  void replace_found_device(const MychronDevice& device) override {
    std::lock_guard lock(mutex);
    // Erasing before adding keeps one entry per address; a replaced device moves to the end of the
    // list.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const MychronDevice& d) { return d.ip == device.ip; }),
                found.end());
    found.push_back(device);
  }
  void clear_found_devices() override {
    std::lock_guard lock(mutex);
    found.clear();
  }
  std::vector<SessionInfo> get_device_info_and_listing(MychronDevice& device) override {
    note("list " + device.ip);
    // Thrown before the device is touched, so it keeps whatever flags and sessions it had.
    if (listing_throws.count(device.ip)) throw std::runtime_error("socket exploded");
    // Cleared first, so a device that was listed well earlier does not keep its old success when
    // this listing fails.
    device.listing_ok = false;
    if (listing_fails.count(device.ip)) {
      device.last_error = "handshake failed";
      return {};
    }
    device.connected = true;
    device.listing_ok = true;
    auto it = listings.find(device.ip);
    device.sessions = it == listings.end() ? std::vector<SessionInfo>{} : it->second;
    // An empty dash is a successful listing with an explanation: listing_ok stays true, unlike in
    // the failure branch above.
    if (device.sessions.empty()) device.last_error = "dash has no sessions";
    return device.sessions;
  }
  std::vector<SessionInfo> get_file_listing(MychronDevice& device) override {
    // A word of its own, so that counting "list " leaves these calls out. This path ignores the
    // failing and throwing sets and does not change the device.
    note("filelist " + device.ip);
    auto it = listings.find(device.ip);
    return it == listings.end() ? std::vector<SessionInfo>{} : it->second;
  }
  Result<std::filesystem::path> download_file(const MychronDevice& device, SessionInfo& session,
                                              const std::filesystem::path& dest,
                                              const ProgressFn& progress,
                                              const ConvertFn& on_convert) override {
    note("download " + device.ip + " " + session.filename);
    // Runs before the failure check, so it is called for transfers that are going to fail as well.
    if (during_download) during_download(session.filename);
    if (download_fails.count(session.filename)) {
      std::lock_guard lock(mutex);
      auto it = failure_kinds.find(device.ip);
      return Failure{it == failure_kinds.end() ? FailureKind::stopped : it->second, {}};
    }
    if (progress) {
      // Two steps are enough to show progress and completion: a size of 1000 reports 500, then
      // 1000.
      progress(session.size / 2, session.size);
      progress(session.size, session.size);
    }
    if (on_convert) on_convert();
    auto xrk = dest;
    // The returned path is not dest itself: "a.xrz" becomes "a.xrk", as after a conversion.
    xrk.replace_extension(".xrk");
    // An output stream does not create folders, so the parent must exist before the file is
    // opened.
    std::filesystem::create_directories(xrk.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(xrk) << "xrk";
    return xrk;
  }
  Result<std::string> rewrite_xrk_venue_type(const std::filesystem::path& path,
                                             const std::string& label) override {
    // Only the call is recorded; the file itself is not altered.
    note("relabel " + path.filename().string() + " " + label);
    return "session label set to " + label;
  }
  bool is_race_studio_running() override { return rs3; }
  ZeroFoundDiagnosis zero_found_diagnosis(bool, const nlohmann::ordered_json& extra) override {
    note("zero_found");
    last_extra = extra;
    ZeroFoundDiagnosis diagnosis{zero_lines, std::nullopt};
    // Just a path with a fixed name; no file is written there.
    if (!diag_dir.empty()) diagnosis.diag_path = diag_dir / "zek_diag_20260101_000000.json";
    return diagnosis;
  }
};

// Keeps every event; waits for a log line to appear.
class RecordingEvents : public CollectorEvents {
 public:
  mutable std::mutex mutex;
  // Signalled for log lines and row updates only. A wait on another kind of event would need a
  // notify in that method too.
  std::condition_variable cv;
  std::vector<std::string> logs;
  std::vector<std::pair<std::string, std::string>> statuses;
  std::vector<RowUpdate> rows;
  std::vector<std::pair<std::string, std::string>> chips;
  std::vector<std::string> notices;
  std::vector<std::string> recovered;
  int rebuilds = 0;

  void log_line(const std::string& text) override {
    {
      // The inner block releases the lock before the notify, so a woken waiter can take the mutex
      // at once.
      std::lock_guard lock(mutex);
      logs.push_back(text);
    }
    cv.notify_all();
  }
  void status(const std::string& text, const std::string& color) override {
    std::lock_guard lock(mutex);
    statuses.emplace_back(text, color);
  }
  void row_changed(const RowUpdate& update) override {
    {
      std::lock_guard lock(mutex);
      rows.push_back(update);
    }
    cv.notify_all();
  }
  void rebuild_table() override {
    std::lock_guard lock(mutex);
    ++rebuilds;
  }
  void chip_status(const std::string& ip, ChipStatus s) override {
    std::lock_guard lock(mutex);
    // Stored as its word, so tests compare text instead of enum values.
    chips.emplace_back(ip, std::string(chip_status_word(s)));
  }
  void new_device_notice(const MychronDevice& d) override {
    std::lock_guard lock(mutex);
    notices.push_back(d.ip);
  }
  void device_recovered(const std::string& ip) override {
    std::lock_guard lock(mutex);
    recovered.push_back(ip);
  }

  bool has_log(const std::string& text) const {
    std::lock_guard lock(mutex);
    return std::find(logs.begin(), logs.end(), text) != logs.end();
  }
  bool has_log_prefix(const std::string& prefix) const {
    std::lock_guard lock(mutex);
    return std::any_of(logs.begin(), logs.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  bool has_status(const std::string& text) const {
    std::lock_guard lock(mutex);
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const auto& s) { return s.first == text; });
  }
  std::string last_status() const {
    std::lock_guard lock(mutex);
    // An empty string means that no status has been reported yet.
    return statuses.empty() ? std::string() : statuses.back().first;
  }
  std::vector<std::string> row_states(const std::string& key) const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : rows) {
      // Updates that carry no status are skipped. The rest stay in order of arrival, repeats
      // included.
      if (r.row_key() == key && r.status) out.emplace_back(row_state_word(*r.status));
    }
    return out;
  }
  // Waits until a row of this key reached this state.
  bool wait_row_state(const std::string& key, const std::string& state) {
    std::unique_lock lock(mutex);
    // The condition is checked before the first wait, so a state reached earlier returns at once.
    // It searches the whole history, so the row may have moved on since. After ten seconds without
    // a match the result is false.
    return cv.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(rows.begin(), rows.end(), [&](const RowUpdate& r) {
        return r.row_key() == key && r.status && row_state_word(*r.status) == state;
      });
    });
  }
};

}  // namespace zek::test
