// The survey's pure rules: the network's kind, the zero-found explanation, the report's
// stored form and the diagnostic file.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "engine/discovery/survey.h"
#include "engine/support/conn_log.h"
#include "platform/atomic_file.h"
#include "platform/ipv4.h"
#include "platform/local_time.h"
#include "engine/support/text.h"

namespace zek {
namespace {

using Json = nlohmann::ordered_json;

// Counts usable addresses as the block size minus network and broadcast address: /24 gives 256 - 2
// = 254 and /22 gives 1022. A /31 would give 0 and a /32 -1, so both are raised to 1, which is
// also the answer for text that does not parse.
long long host_count(const std::string& subnet) {
  auto network = platform::parse_ipv4_network(subnet);
  if (!network) return 1;
  // The 64-bit one matters for short prefixes: /0 shifts by 32, which a 32-bit int could not hold.
  const long long addresses = 1LL << (32 - network->prefix);
  return std::max(1LL, addresses - 2);
}

Json record_dict(const DiscoveryRecord& r) {
  return Json{{"ip", r.ip},         {"model", r.model},           {"serial", r.serial},
              {"device_name", r.device_name}, {"driver_name", r.driver_name},
              {"mac", r.mac},       {"full_id", r.full_id}};
}

Json interface_dict(const InterfaceRecord& r) {
  return Json{{"alias", r.alias}, {"ip", r.ip},         {"prefix", r.prefix},
              {"subnet", r.subnet}, {"kept", r.kept},   {"reason", r.reason},
              {"kind", r.kind},   {"gateway", r.gateway}};
}

}  // namespace

// Returns copies in adapter order. That order carries through to the subnet list and decides the
// primary adapter when none is Wi-Fi.
std::vector<InterfaceRecord> SurveyReport::kept() const {
  std::vector<InterfaceRecord> out;
  for (const auto& r : interfaces)
    if (r.kept) out.push_back(r);
  return out;
}

std::vector<InterfaceRecord> SurveyReport::dropped() const {
  std::vector<InterfaceRecord> out;
  for (const auto& r : interfaces)
    if (!r.kept) out.push_back(r);
  return out;
}

nlohmann::ordered_json SurveyReport::to_dict() const {
  Json interfaces_list = Json::array();
  for (const auto& r : interfaces) interfaces_list.push_back(interface_dict(r));
  Json device_list = Json::array();
  for (const auto& d : devices) {
    auto udp = udp_names.find(d.ip);
    device_list.push_back(Json{{"ip", d.ip},
                               {"device_type", std::string(descriptor_for(d.kind).word)},
                               {"device_name", d.device_name},
                               {"driver_name", d.driver_name},
                               {"udp", udp == udp_names.end() ? Json::object() : record_dict(udp->second)}});
  }
  return Json{{"interfaces", interfaces_list},
              {"network", Json{{"kind", network.kind},
                               {"subnet", network.subnet},
                               {"hosts", network.hosts},
                               {"alias", network.alias},
                               {"label", network.label}}},
              {"rs3_running", rs3_running},
              {"subnets", subnets},
              {"devices", device_list},
              {"port_open_ips", port_open_ips},
              {"elapsed_s", std::round(elapsed * 10.0) / 10.0},
              {"cancelled", cancelled},
              {"error", error}};
}

NetworkDescription classify_network(const std::vector<InterfaceRecord>& usable, bool gateway_is_dash) {
  NetworkDescription d;
  // Kind "none" and 0 hosts are the struct's defaults, so only the label is set. run_survey tests
  // that kind to decide whether to sweep.
  if (usable.empty()) {
    d.label = "No usable network — this laptop has no Wi-Fi or Ethernet address on a real network";
    return d;
  }
  // Starts from the first adapter and moves to the first Wi-Fi one if there is any: Ethernet
  // followed by Wi-Fi selects Wi-Fi. The pointer refers into the caller's list and is used only
  // within this call.
  const InterfaceRecord* primary = &usable.front();
  for (const auto& r : usable)
    if (r.kind == "wifi") {
      primary = &r;
      break;
    }
  d.subnet = primary->subnet;
  d.alias = primary->alias;
  d.hosts = host_count(d.subnet);
  const std::string hosts = std::to_string(d.hosts);
  // The dash's access point is tested before the size, since its advice holds for any subnet.
  // Otherwise the size decides: /24 with 254 hosts is "router", /23 with 510 and /22 with 1022 are
  // "large", and /21 with 2046 is "large" with the label that says only part is covered.
  if (gateway_is_dash) {
    d.kind = "dash_ap";
    d.label = "Dash's own WiFi (" + d.subnet +
              ") — one dash per network; put dashes and laptop on a router to find several at once";
  } else if (d.hosts > 1022) {
    d.kind = "large";
    d.label = "Very large network " + d.subnet + " — " + hosts +
              " addresses; covering the first 1022 (this laptop's block first)";
  } else if (d.hosts > 254) {
    d.kind = "large";
    d.label = "Large network " + d.subnet + " — " + hosts +
              " addresses (mesh-router size); the full sweep takes longer";
  } else {
    d.kind = "router";
    d.label = "Router / hotspot " + d.subnet + " — " + hosts + " addresses";
  }
  return d;
}

// Picks exactly one explanation with its action line, then adds the Race Studio 3 note
// independently, so the result has two or three lines.
std::vector<std::string> zero_found_lines(const ZeroFoundFacts& facts) {
  std::vector<std::string> lines;
  // Tested first because without a usable adapter a silent network proves nothing about the dash.
  if (facts.kept.empty()) {
    std::vector<std::string> ignored;
    for (const auto& r : facts.dropped)
      ignored.push_back((r.alias.empty() ? "?" : r.alias) + " (" + r.reason + ")");
    lines.push_back(
        "No usable network: this laptop has no Wi-Fi/Ethernet address on a real network "
        "(adapters ignored: " +
        (ignored.empty() ? std::string("none") : join(ignored, ", ")) + ").");
    lines.push_back("→ Connect this laptop to the same WiFi as the dash, then scan again.");
  } else if (!facts.port_open_ips.empty()) {
    lines.push_back(fmt::format(
        "{} device(s) at {} accept connections on port 2000 but refuse the handshake — usually a "
        "dash busy with Race Studio 3.",
        facts.port_open_ips.size(), join(facts.port_open_ips, ", ")));
    lines.push_back("→ In Race Studio 3, deselect the dash (or close RS3), then scan again.");
  } else {
    lines.push_back("Swept " +
                    (facts.subnets.empty() ? std::string("the network") : join(facts.subnets, ", ")) +
                    " — nothing answered on UDP/36002, port 2000 or HTTP/80.");
    lines.push_back(
        "→ Check the dash is on and joined to this WiFi (same network name as the laptop), and "
        "that the router does not isolate clients (guest network).");
  }
  if (facts.rs3_running)
    lines.push_back(
        "Race Studio 3 is running. If a dash is selected there it is busy and ZEK cannot see it "
        "— deselect it or close RS3.");
  return lines;
}

std::optional<std::filesystem::path> write_diag_report(ConnLog& log, const SurveyReport& report,
                                                       const nlohmann::ordered_json& extra) {
  if (!log.dir()) return std::nullopt;
  try {
    // The time is read once so that the "written" entry and the stamp in the file name agree.
    const auto now = platform::local_now();
    Json doc{{"written", platform::iso_seconds(now)}, {"survey", report.to_dict()}};
    // Entries of extra go in after the two fixed ones and keep their order. A key named "written"
    // or "survey" would replace the fixed entry in place; anything that is not an object is
    // ignored.
    if (extra.is_object())
      for (auto it = extra.begin(); it != extra.end(); ++it) doc[it.key()] = it.value();
    // A dash's name is outside input and need not be UTF-8; mark what cannot be stored
    // instead of losing the whole report.
    const std::string text = doc.dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
    const auto path = *log.dir() / ("zek_diag_" + platform::compact_stamp(now) + ".json");
    // Returning here keeps the "diag.written" event from naming a file that was not written.
    if (!platform::atomic_write_file(path, text)) return std::nullopt;
    log.event("diag.written", {}, {{"path", path}});
    return path;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zek
