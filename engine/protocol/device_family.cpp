#include "engine/protocol/device_family.h"

#include <array>

#include "engine/protocol/device_driver.h"
#include "engine/store/dest_path.h"
#include "mychron/stcp.h"
#include "unigo/unigo_http.h"

namespace zek {
namespace {

// Indexed by DeviceKind; device_families() hands them out in this order.
const std::array<DeviceFamily, 2> FAMILIES = {{
    {
        .kind = DeviceKind::mychron,
        .word = "mychron",
        .label = "Mychron",
        .window_label = "MyChron",
        .port = MYCHRON_PORT,
        .answers_udp = true,
        .announces_mdns = false,
        .probe = FamilyProbe::stcp_handshake,
        .session_suffix = DASH_SESSION_SUFFIX,
        .file_name = mychron_file_name,
        .make_driver = make_mychron_driver,
        .reports_identity = true,
        .changes_vehicle = true,
    },
    {
        .kind = DeviceKind::unigo,
        .word = "unigo",
        .label = "UNIGO",
        .window_label = "UNIGO",
        .port = unigo::UNIGO_PORT,
        .answers_udp = false,
        .announces_mdns = true,
        .probe = FamilyProbe::http_identity,
        .session_suffix = LAP_TIMER_SESSION_SUFFIX,
        .file_name = unigo_file_name,
        .make_driver = make_unigo_one_driver,
        .reports_identity = false,
        .changes_vehicle = false,
    },
}};

}  // namespace

const DeviceFamily& descriptor_for(DeviceKind kind) {
  // No default: a new DeviceKind makes the compiler point here.
  switch (kind) {
    case DeviceKind::mychron:
      return FAMILIES[0];
    case DeviceKind::unigo:
      return FAMILIES[1];
  }
  return FAMILIES[0];  // not reached: every value is listed above
}

DeviceKind settings_family_of(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::mychron:
      return DeviceKind::mychron;
    case DeviceKind::unigo:
      return DeviceKind::mychron;  // it has no settings or format conversation of its own
  }
  return DeviceKind::mychron;  // not reached: every value is listed above
}

std::span<const DeviceFamily> device_families() { return FAMILIES; }

const DeviceFamily& udp_answering_family() {
  for (const DeviceFamily& family : FAMILIES)
    if (family.answers_udp) return family;
  return FAMILIES[0];
}

const DeviceFamily& mdns_announcing_family() {
  for (const DeviceFamily& family : FAMILIES)
    if (family.announces_mdns) return family;
  return FAMILIES[1];
}

const DeviceFamily* family_for_word(std::string_view word) {
  for (const DeviceFamily& family : FAMILIES)
    if (family.word == word) return &family;
  return nullptr;
}

}  // namespace zek
