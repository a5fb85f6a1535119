#pragma once

// The collector-driven subcommands (scan, download) share this: the engine's network behind
// the collector, and a front end that prints the collector's events as lines, with an
// in-place progress bar on a terminal.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "collect/auto_stack.h"
#include "collect/collector.h"
#include "collect/device_type.h"
#include "collect/engine_dash_network.h"
#include "collect/events.h"
#include "collect/history_check.h"

namespace zek::cli {

// One session's outcome in a download run, as printed and as --json reports it.
struct SessionOutcome {
  std::string ip;
  std::string filename;
  std::string state;  // "saved", "already downloaded", "failed"
  std::string path;
};

class CliEvents : public CollectorEvents {
 public:
  explicit CliEvents(const Output& out) : out_(out) {}

  void log_line(const std::string& text) override;
  void status(const std::string& text, const std::string& color_key) override;
  void row_changed(const RowUpdate& update) override;
  void new_device_notice(const MychronDevice& device) override;

  std::string last_status() const;
  std::vector<SessionOutcome> outcomes() const;

 private:
  void print(const std::string& text);  // caller holds mutex_

  const Output& out_;
  mutable std::mutex mutex_;
  std::string last_status_;
  std::set<std::string> noticed_;  // dashes that had their new-device notice
  bool progress_shown_ = false;
  std::vector<SessionOutcome> outcomes_;
};

// The engine, its network and a collector that prints to `out`; all live for one command.
struct CollectorRun {
  CollectorRun(MychronDownloader& engine, const Output& out);

  MychronDownloader& engine;
  std::shared_ptr<CliEvents> events;
  AutoStack stack;
};

// --type's accepted values.
inline const std::vector<std::string> DEVICE_TYPES = [] {
  std::vector<std::string> words;
  for (const DeviceFamily& family : device_families()) words.emplace_back(family.word);
  return words;
}();

// Sessions of one dash in the collector's model, in model order, with their download state.
// One listed session as the --json outputs show it.
Json session_json(MychronDownloader& engine, const std::string& ip, const SessionInfo& s);
Json sessions_json(MychronDownloader& engine, const SessionMap& model, const std::string& ip);
// "new", "downloaded", or "downloaded by <laptop>" for a session another laptop filed.
std::string downloaded_words(MychronDownloader& engine, const std::string& ip,
                             const SessionInfo& s);

// A run's downloaded sessions as the --json outputs of download and auto show them.
Json session_outcomes_json(const std::vector<SessionOutcome>& outcomes);

}  // namespace zek::cli
