#include "engine/discovery/family_probes.h"

#include <algorithm>
#include <vector>

#include "engine/store/config_store.h"
#include "engine/store/device_registry.h"
#include "engine/support/log_event.h"
#include "engine/support/conn_log.h"
#include "platform/tcp_socket.h"

namespace zek {
namespace {

// The probes of `families` at `ip` and the family each asks for; a family that cannot be
// asked (no lap-timer driver) has none.
struct FamilySteps {
  std::vector<std::unique_ptr<ProbeStep>> steps;
  std::vector<DeviceKind> kinds;
};

template <typename MakeStep>
FamilySteps steps_for(std::span<const DeviceFamily> families, const FamilyProbeLimits& limits,
                      MakeStep make) {
  FamilySteps out;
  for (const DeviceFamily& family : families) {
    if (family.probe == FamilyProbe::http_identity && !limits.driver) continue;
    out.steps.push_back(make(family));
    out.kinds.push_back(family.kind);
  }
  return out;
}

}  // namespace

std::unique_ptr<AddressProbe> sweep_address_probe(
    const std::string& ip, const FamilyProbeLimits& limits,
    std::function<void(const SweepProbeOutcome&)> finished) {
  auto outcome = std::make_shared<SweepProbeOutcome>();
  auto make = [&](const DeviceFamily& family) -> std::unique_ptr<ProbeStep> {
    // No default: a new kind of probe makes the compiler point here.
    switch (family.probe) {
      case FamilyProbe::stcp_handshake:
        return stcp_sweep_probe(ip, family.port, platform::from_seconds(limits.timeout_s),
                                platform::from_seconds(limits.banner_s), outcome->stcp);
      case FamilyProbe::http_identity:
        return http_identity_probe(limits.driver, ip, limits.http_s);
    }
    return nullptr;
  };
  FamilySteps asked = steps_for(device_families(), limits, make);
  return std::make_unique<AddressProbe>(
      std::move(asked.steps), AddressProbe::Order::together,
      [outcome, kinds = std::move(asked.kinds),
       finished = std::move(finished)](std::optional<std::size_t> winner) {
        if (winner) outcome->found = kinds[*winner];
        if (finished) finished(*outcome);
      });
}

std::unique_ptr<AddressProbe> ping_address_probe(
    const std::string& ip, std::optional<DeviceKind> kind, const FamilyProbeLimits& limits,
    std::function<void(std::optional<DeviceKind> answered)> finished) {
  auto make = [&](const DeviceFamily& family) -> std::unique_ptr<ProbeStep> {
    switch (family.probe) {
      case FamilyProbe::stcp_handshake:
        return stcp_quick_probe(ip, family.port, platform::from_seconds(limits.timeout_s));
      case FamilyProbe::http_identity:
        return http_identity_probe(limits.driver, ip, limits.http_s);
    }
    return nullptr;
  };
  const std::span<const DeviceFamily> families =
      kind ? std::span<const DeviceFamily>(&descriptor_for(*kind), 1) : device_families();
  FamilySteps asked = steps_for(families, limits, make);
  return std::make_unique<AddressProbe>(
      std::move(asked.steps), AddressProbe::Order::in_turn,
      [kinds = std::move(asked.kinds), finished = std::move(finished)](std::optional<std::size_t> winner) {
        if (finished) finished(winner ? std::optional<DeviceKind>(kinds[*winner]) : std::nullopt);
      });
}

int probes_in_flight_for(const ConfigStore& config, ConnLog& log) {
  double wanted = config.setting(Settings::probes_in_flight);
  if (check_probes_in_flight(wanted)) wanted = Settings::probes_in_flight.fallback;
  std::string refusal;
  const std::size_t servable =
      servable_probes_in_flight(static_cast<std::size_t>(wanted), &refusal);
  if (!refusal.empty()) {
    log.event("scan.in_flight_refused", {},
              {{"wanted", static_cast<std::int64_t>(wanted)},
               {"served", static_cast<std::int64_t>(servable)}});
    log_line("scan.in_flight_refused", Tone::warning, refusal);
  }
  return static_cast<int>(servable);
}

FamilyProbeLimits sweep_probe_limits(double timeout_s, const Timings& timings,
                                     std::shared_ptr<const unigo::UnigoDriver> driver) {
  FamilyProbeLimits limits;
  limits.timeout_s = timeout_s;
  limits.http_s = std::min(timeout_s, timings.scan_unigo_probe_max_s);
  limits.banner_s = std::min(timeout_s, timings.scan_banner_max_s);
  limits.driver = std::move(driver);
  return limits;
}

void record_stcp_findings(const std::string& ip, const StcpFindings& findings,
                          GuardedOrderedMap<std::string, Bytes>& port_open,
                          GuardedOrderedMap<std::string, Bytes>& banners, ConnLog& log) {
  if (findings.port_open) {
    port_open.set(ip, *findings.port_open);
    if (findings.no_stcp)
      log.event("probe.port_open_no_stcp", ip,
                {{"resp_len", static_cast<std::int64_t>(findings.port_open->size())}});
  }
  if (findings.banner) banners.set(ip, *findings.banner);
}

bool record_sweep_outcome(const std::string& ip, const SweepProbeOutcome& outcome,
                          GuardedOrderedMap<std::string, Bytes>& port_open,
                          GuardedOrderedMap<std::string, Bytes>& banners,
                          DeviceRegistry& registry, ConnLog& log) {
  record_stcp_findings(ip, outcome.stcp, port_open, banners, log);
  if (!outcome.found) return false;
  registry.set_kind(ip, *outcome.found);
  log.event("probe.found", ip, {{"type", std::string(descriptor_for(*outcome.found).word)}});
  return true;
}

}  // namespace zek
