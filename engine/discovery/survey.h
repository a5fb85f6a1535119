#pragma once

// The network survey: when no dash turns up, tell the user why in words that point at the one
// thing to change. The survey reads the adapters, recognises the kind of network, checks for
// Race Studio 3, sweeps every usable subnet and reports each step as it resolves, to a
// progress callback and to the connection log alike, so a support request carries the same
// lines the user saw.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/discovery/interfaces.h"
#include "engine/protocol/discovery_record.h"
#include "engine/protocol/records.h"

namespace zek {

class ConnLog;
class MychronDownloader;

// What kind of network this laptop is on, and the subnet that matters most.
struct NetworkDescription {
  std::string kind = "none";  // "router", "dash_ap", "large" or "none"
  std::string subnet;         // the primary subnet, empty for "none"
  long long hosts = 0;        // addresses in it minus 2, at least 1; 0 for "none"
  std::string alias;          // the primary adapter's name
  std::string label;          // one line for the user
  bool operator==(const NetworkDescription&) const = default;
};

struct SurveyReport {
  std::vector<InterfaceRecord> interfaces;  // every adapter, usable or not
  NetworkDescription network;
  bool rs3_running = false;
  std::vector<std::string> subnets;  // usable subnets, adapter order, no duplicates
  std::vector<MychronDevice> devices;  // what the sweep found
  std::map<std::string, DiscoveryRecord> udp_names;  // UDP identity of found devices that have one
  std::vector<std::string> port_open_ips;  // took TCP 2000, refused the handshake, not found
  double elapsed = 0.0;  // seconds
  bool cancelled = false;  // the survey always runs to the end
  std::string error;       // why the sweep failed, empty when it did not

  std::vector<InterfaceRecord> kept() const;
  std::vector<InterfaceRecord> dropped() const;
  // The object the diagnostic file stores under "survey".
  nlohmann::ordered_json to_dict() const;
};

// Names the network from the usable adapters: the first Wi-Fi adapter is primary, else the
// first; `gateway_is_dash` means the laptop sits on a dash's own access point.
NetworkDescription classify_network(const std::vector<InterfaceRecord>& usable,
                                    bool gateway_is_dash = false);

// What a scan that found nothing knew.
struct ZeroFoundFacts {
  bool rs3_running = false;
  std::vector<InterfaceRecord> kept;
  std::vector<InterfaceRecord> dropped;
  std::vector<std::string> subnets;
  std::vector<std::string> port_open_ips;
};

// The reason and action lines for a scan that found nothing, most specific evidence first;
// action lines begin with "→ ".
std::vector<std::string> zero_found_lines(const ZeroFoundFacts& facts);

// Writes {"written", "survey", then the entries of `extra`} as "zek_diag_YYYYmmdd_HHMMSS.json"
// in the connection log's folder, atomically. Absent when the log has no folder or the write
// failed. Texts that are not valid UTF-8 (a dash's name) are written with replacement marks.
std::optional<std::filesystem::path> write_diag_report(
    ConnLog& log, const SurveyReport& report,
    const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// (step, state, text). Steps: "adapters", "network", "rs3", "listen", "sweep", "confirm",
// "bluetooth"; states: "run", "done", "warn", "skip", "fail".
using SurveyProgress =
    std::function<void(const std::string& step, const std::string& state, const std::string& text)>;

// Where the survey reads the system and sweeps. The engine fills these with the real ones;
// tests stand in fixtures.
struct SurveySteps {
  std::function<std::vector<InterfaceRecord>()> interfaces;
  std::function<bool()> rs3_running;
  // UDP probe of the given addresses within the window (the gateway test).
  std::function<std::map<std::string, DiscoveryRecord>(const std::vector<std::string>&, double)>
      udp_sweep;
  double gateway_window_s = 1.0;
  // The full scan without address restriction and without state updates. May throw.
  std::function<std::vector<MychronDevice>()> sweep;
  // Installs the scan's progress hook (finished, total, found); an empty function removes it.
  std::function<void(std::function<void(int, int, int)>)> set_progress_hook;
  // Addresses of the last scan's port-open map, in its order.
  std::function<std::vector<std::string>()> port_open_ips;
  // Writes one resolved step to the connection log.
  std::function<void(const std::string& step, const std::string& state, const std::string& text)>
      log;
  // Runs f on the configuration under its lock (the sweep sets the network keys to "auto"
  // for its length and puts them back afterwards).
  std::function<void(const std::function<void(nlohmann::ordered_json&)>& f)> edit_config;
  // The identity a dash last announced over UDP, if any.
  std::function<std::optional<DiscoveryRecord>(const std::string& ip)> udp_identity;
};

// Fills the steps that reach the engine's state: the connection log, the configuration and
// the UDP identities.
void bind_survey_to_engine(SurveySteps& steps, MychronDownloader& engine);

// The survey itself; MychronDownloader::survey_network runs it with the real steps.
SurveyReport run_survey(const SurveyProgress& progress, const SurveySteps& steps);

}  // namespace zek
