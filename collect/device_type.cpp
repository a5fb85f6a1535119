/*
 * Works out which device family an address belongs to, trying the cheap sources first (the
 * caller's option, the Setup records, the engine's registry) and a ping only when all of them are
 * silent.
 */
#include "collect/device_type.h"

#include "collect/dash_network.h"
#include "engine/mychron_downloader.h"
#include "engine/protocol/device_family.h"
#include "engine/store/setup_device.h"

namespace zek {

using Json = nlohmann::ordered_json;

std::optional<std::string> known_device_type(MychronDownloader& engine, const std::string& ip,
                                             const std::string& type_option) {
  if (!type_option.empty()) return type_option;
  auto from_setup = engine.with_config([&](const Json& c) -> std::optional<std::string> {
    for (const auto& record : setup_devices_of(c)) {
      // A matching record with an empty type does not end the search, so a later record for the
      // same address can still supply one.
      if (!record.has_text("ip") || record.ip != ip) continue;
      if (!record.device_type.empty()) return record.device_type;
    }
    return std::nullopt;
  });
  if (from_setup) return from_setup;
  if (auto kind = engine.registry().kind(ip)) return std::string(device_kind_word(*kind));
  return std::nullopt;
}

std::string resolve_device_type(MychronDownloader& engine, DashNetwork& network,
                                const std::string& ip, const std::string& type_option) {
  auto known = known_device_type(engine, ip, type_option);
  if (!known) {
    // The ping's returned list is not used: what counts is whether the registry holds a kind for
    // the address afterwards.
    network.quick_ping({ip}, engine.timings().single_ping_timeout_s);
    if (auto kind = engine.registry().kind(ip)) known = std::string(device_kind_word(*kind));
  }
  // A guess is not remembered: only what the user said or a probe saw.
  if (!known) return std::string(descriptor_for(DEFAULT_DEVICE_KIND).word);
  engine.registry().set_kind(ip, device_kind_from(*known));
  return *known;
}

}  // namespace zek
