#pragma once

// The probes that ask an address which family's device is there, built from the family rows:
// a sweep asks every family at once, a quick ping one after the other.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/discovery/ordered_map.h"
#include "engine/discovery/prober.h"
#include "engine/protocol/device_family.h"
#include "engine/support/timings.h"

namespace zek {

namespace unigo {
class UnigoDriver;
}
class ConfigStore;
class ConnLog;
class DeviceRegistry;

struct FamilyProbeLimits {
  double timeout_s = 1.0;       // the STCP probe's, per step
  double http_s = 1.5;          // the lap timer's identity request, all of it
  double banner_s = 0.5;        // the silent second connection of an open port without STCP
  // Lap timers are asked only when there is a driver to ask them with.
  std::shared_ptr<const unigo::UnigoDriver> driver;
};

struct SweepProbeOutcome {
  std::optional<DeviceKind> found;  // the first family in precedence order that answered
  StcpFindings stcp;
};

// One address of a sweep: every family's probe at once; the address is finished when all of
// them are.
std::unique_ptr<AddressProbe> sweep_address_probe(
    const std::string& ip, const FamilyProbeLimits& limits,
    std::function<void(const SweepProbeOutcome&)> finished);

// One address of a quick ping: its own family's check when `kind` is known, else every
// family's in precedence order until one answers.
std::unique_ptr<AddressProbe> ping_address_probe(
    const std::string& ip, std::optional<DeviceKind> kind, const FamilyProbeLimits& limits,
    std::function<void(std::optional<DeviceKind> answered)> finished);

// How many addresses a sweep keeps in flight: the configured probes_in_flight (its default
// for a stored value out of range), or, when this process cannot hold two connections for
// each, the most it can; that refusal is said on the console and in the connection log.
int probes_in_flight_for(const ConfigStore& config, ConnLog& log);

// The limits of a sweep's probes for a probe timeout of `timeout_s`: the lap timer's request
// and the banner's second connection take no longer than it, nor than their own caps.
FamilyProbeLimits sweep_probe_limits(double timeout_s, const Timings& timings,
                                     std::shared_ptr<const unigo::UnigoDriver> driver);

// What an STCP probe learned of an open port without STCP goes into the last scan's maps,
// and the open port into the connection log.
void record_stcp_findings(const std::string& ip, const StcpFindings& findings,
                          GuardedOrderedMap<std::string, Bytes>& port_open,
                          GuardedOrderedMap<std::string, Bytes>& banners, ConnLog& log);
// The same for a sweep's address, and the family it answered as typed and logged. True when
// it answered.
bool record_sweep_outcome(const std::string& ip, const SweepProbeOutcome& outcome,
                          GuardedOrderedMap<std::string, Bytes>& port_open,
                          GuardedOrderedMap<std::string, Bytes>& banners,
                          DeviceRegistry& registry, ConnLog& log);

}  // namespace zek
