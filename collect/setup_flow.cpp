/*
 * Turns survey progress, device counts and ticked dashes into texts, bar positions and
 * configuration records. A step word becomes a StepState, from which the glyph and the sweep bar
 * are chosen. Confirm joins the ticked dashes with the names the survey heard, passes them on as
 * the setup list and records the network, while the quick editor only gets new records back and
 * adds them itself. Nothing is remembered between calls, and apply_setup_confirm alone changes the
 * configuration it receives.
 */
#include "collect/setup_flow.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "collect/device_inventory.h"
#include "collect/sidebar_entries.h"
#include "engine/store/settings.h"
#include "zek_version.h"

namespace zek {

namespace {

using Json = nlohmann::ordered_json;

// Reads digits from `pos` and leaves `pos` on the first character after them, so the caller can
// test for the '/' there. No digit at all gives nothing, while "0" is a valid number.
std::optional<long long> leading_number(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  long long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    // Testing after each digit keeps the value at or below 1,000,000,000 before the next
    // multiplication, so even a very long run of digits cannot overflow.
    if (value > 1'000'000'000LL) return std::nullopt;  // no sweep is this large
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

}  // namespace

bool is_setup_step(std::string_view key) {
  return std::any_of(SETUP_STEPS.begin(), SETUP_STEPS.end(),
                     [key](const SetupStep& s) { return s.key == key; });
}

StepState step_state_from(std::string_view word) {
  if (word == "run") return StepState::run;
  if (word == "done") return StepState::done;
  if (word == "warn") return StepState::warn;
  if (word == "fail") return StepState::fail;
  if (word == "skip") return StepState::skip;
  return StepState::none;
}

StepGlyph setup_glyph(StepState state) {
  switch (state) {
    case StepState::run:
      return {"\u25cf", "accent"};
    case StepState::done:
      return {"\u2714", "success"};
    case StepState::warn:
      return {"\u26a0", "warning"};
    case StepState::fail:
      return {"\u2716", "error"};
    case StepState::skip:
    case StepState::none:
      break;
  }
  return {"\u25cb", "text_muted"};
}

SweepProgress sweep_progress(StepState state, std::string_view text) {
  SweepProgress p;
  if (state != StepState::run) {
    p.mode = SweepProgress::Mode::full;
    p.fraction = 1.0;
    return p;
  }
  std::size_t pos = 0;
  auto scanned = leading_number(text, pos);
  // The number may end the text, so the length is checked before the '/' is read. Whatever follows
  // the total is ignored: "127/254 hosts" gives 0.5.
  if (scanned && pos < text.size() && text[pos] == '/') {
    ++pos;
    auto total = leading_number(text, pos);
    // A total of 0 would divide by zero; it falls through to the moving bar, as a missing total
    // does.
    if (total && *total > 0) {
      p.mode = SweepProgress::Mode::fraction;
      // The clamp holds the bar at full if the scanned count passes the total, as in "300/254".
      p.fraction = std::clamp(static_cast<double>(*scanned) / static_cast<double>(*total), 0.0, 1.0);
      return p;
    }
  }
  p.mode = SweepProgress::Mode::indeterminate;
  return p;
}

std::string confirm_button_text(int ticked) {
  if (ticked <= 0) return "Select at least one device";
  return "\u2713  Confirm (" + std::to_string(ticked) + " selected)";
}

std::string found_so_far_text(int found) {
  return "Found " + std::to_string(found) + " dash" + (found == 1 ? "" : "es") + " so far...";
}

std::string found_subtitle(int found) {
  return "\u2713 Found " + std::to_string(found) + " device" + (found == 1 ? "" : "s") +
         " \u2014 select the ones for this laptop";
}

std::string setup_chip_text(int devices) {
  return "  \u25cf Setup: " + std::to_string(devices) + " device" + (devices == 1 ? "" : "s") +
         "  \u270f  ";
}

int name_fetch_workers(std::size_t devices) {
  // 3 dashes get 3 workers, 20 get 8, and none get 0. The explicit size_t is needed because the
  // literal 8 is an int and std::min wants one type.
  return static_cast<int>(std::min<std::size_t>(8, devices));
}

ConfirmOutcome apply_setup_confirm(Json& config, const std::vector<MychronDevice>& ticked,
                                   const std::optional<SurveyReport>& report,
                                   const std::string& now_iso) {
  ConfirmOutcome outcome;
  // Leaves before the first write, so an empty selection cannot wipe an existing setup list.
  if (ticked.empty()) return outcome;
  std::vector<SetupDevice> records;
  for (const auto& device : ticked) {
    // Stays empty when no survey finished or the survey holds no name for this address; the record
    // is then made from the found device alone.
    std::optional<DiscoveryRecord> udp;
    if (report) {
      auto it = report->udp_names.find(device.ip);
      if (it != report->udp_names.end()) udp = it->second;
    }
    records.push_back(make_setup_device(device, udp));
  }
  outcome.configured = static_cast<int>(records.size());
  set_setup_devices(config, records);
  auto owned = config.find(Settings::owned_ips.key);
  // The flag is raised only when there was something to empty, so the outcome tells a real
  // clearing from a list that was already empty.
  if (owned != config.end() && owned->is_array() && !owned->empty()) {
    *owned = Json::array();
    outcome.owned_cleared = true;
  }
  // The three keys are written on each confirm: without a report, "network" is an empty text and
  // "subnets" an empty array.
  config["router_setup"] = Json{{"when", now_iso},
                                {"network", report ? report->network.label : std::string()},
                                {"subnets", report ? Json(report->subnets) : Json::array()}};
  return outcome;
}

ZeroFoundFacts zero_found_facts(const SurveyReport& report) {
  ZeroFoundFacts facts;
  facts.rs3_running = report.rs3_running;
  facts.kept = report.kept();
  facts.dropped = report.dropped();
  facts.subnets = report.subnets;
  facts.port_open_ips = report.port_open_ips;
  return facts;
}

Json diagnostic_extra(const Json& config) {
  Json values = Json::object();
  // Only the keys named here are copied, so a new setting must be added to this list to show up in
  // a diagnostic file.
  for (const char* key : {"owned_ips", "setup_devices", "subnet", "preferred_interface",
                          "known_ips", "cached_device_ips", "enable_mdns_discovery"}) {
    auto it = config.is_object() ? config.find(key) : config.end();
    // A key the configuration lacks is written as null, which keeps it visible as not set.
    values[key] = config.is_object() && it != config.end() ? *it : Json();
  }
  return Json{{"app_version", APP_VERSION}, {"config", values}};
}

std::vector<Json> new_setup_records(const Json& working, const std::vector<MychronDevice>& found,
                                    const std::map<std::string, DiscoveryRecord>& udp) {
  std::set<std::string> listed;
  if (working.is_array())
    for (const auto& record : working) listed.insert(record_text(record, "ip"));
  std::vector<Json> out;
  for (const auto& device : found) {
    // The insert both tests and records the address, so a dash already in the working list and a
    // second find of the same address are skipped alike.
    if (device.ip.empty() || !listed.insert(device.ip).second) continue;
    auto it = udp.find(device.ip);
    // Both branches need a common type, hence the explicit optional around the found record.
    out.push_back(make_setup_record(
        device, it == udp.end() ? std::nullopt : std::optional<DiscoveryRecord>(it->second)));
  }
  return out;
}

}  // namespace zek
