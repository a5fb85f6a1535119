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

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect/auto_mode.h"
#include "collect/collector.h"
#include "collect/engine_dash_network.h"
#include "collect/live_presence.h"
#include "collect/settings_ops.h"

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
  void scan() { collector.scan(); }
  std::optional<Refusal> scan_one(const std::string& ip) { return collector.scan_one(ip); }
  std::optional<Refusal> download_all() { return collector.download_all(); }
  std::optional<Refusal> download_selected(const std::vector<std::string>& selected_ids,
                                           const std::vector<TableRow>& table) {
    return collector.download_selected(selected_ids, table);
  }
  std::optional<Refusal> download_dash(const std::string& ip) {
    return collector.download_dash(ip);
  }
  std::optional<Refusal> download_keys(const std::vector<std::string>& keys, bool force) {
    return collector.download_keys(keys, force);
  }

  // ---- Auto mode ------------------------------------------------------------------------------
  void start_auto() { autom.start_auto(false); }
  void auto_scan() { autom.start_auto(true); }
  void stop_auto() { autom.stop_auto(); }
  bool has_auto_job(const std::string& ip) const { return autom.has_auto_job(ip); }

  // ---- Dash settings and format (blocking: run them off the window thread) ---------------------
  SettingsLoad load_settings(const std::string& ip) { return settings.load_device_settings(ip); }
  OpResult save_settings(const std::string& ip, const Metadata& values) {
    return settings.save_device_settings(ip, values);
  }
  OpResult change_vehicle(const std::string& ip, const std::string& value) {
    return settings.change_vehicle(ip, value);
  }
  FormatPreview preview_format(const std::string& ip) { return settings.preview_format(ip); }
  FormatOutcome format(const std::string& ip) { return settings.format_one(ip); }
  std::vector<FormatPreview> preview_format_all() { return settings.preview_format_all(); }
  std::vector<FormatOutcome> format_all(const std::vector<FormatPreview>& targets,
                                        const std::function<void(int, int)>& on_step = {}) {
    return settings.format_all(targets, on_step);
  }

  // Stops auto mode, ends manual work (transfers within one chunk) and joins every thread.
  // Idempotent; the stack refuses nothing afterwards but starts nothing either.
  void close();

  EngineDashNetwork network;
  Collector collector;
  SettingsOps settings;
  AutoMode autom;
  LivePresence presence;

 private:
  bool closed_ = false;
};

}  // namespace zek
