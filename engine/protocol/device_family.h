#pragma once

// Everything that differs between device families, in one row per family: the word stored in
// the configuration and printed by the CLI, the label shown where a device has no name, the
// port its conversations use, how discovery meets it, how its sessions are named on disk and
// what it can be asked to do. Code that would otherwise branch on DeviceKind reads the row.
//
// A new family is a new DeviceKind value, one row in device_family.cpp (whose switch has no
// default, so the compiler names the place), a driver and a simulator.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/protocol/device_kind.h"

namespace zek {

class DeviceDriver;
class MychronDownloader;
struct DestSettings;
struct MychronDevice;
struct SessionInfo;

// How a sweep or a quick ping asks one address whether a device of the family is there.
enum class FamilyProbe {
  stcp_handshake,  // the STCP handshake on the family's port, answered with a frame
  http_identity,   // the lap timer's identity request over HTTP
};

struct DeviceFamily {
  DeviceKind kind;
  // Stored and printed form: "device_type" in records, the CLI's --type and its output.
  std::string_view word;
  // Shown in place of a name when the device reports none ("Mychron", "UNIGO"), in the lines
  // the console and the window's log share.
  std::string_view label;
  // The family's name in the window's own labels (a sidebar row, the setup editor), written
  // as the maker writes it ("MyChron", "UNIGO").
  std::string_view window_label;
  // TCP port of its conversations.
  std::uint16_t port;

  // Discovery. A family that answers the AiM UDP discovery sweep is asked that way first by
  // a quick ping, and a UDP reply names a device of this family.
  bool answers_udp;
  // Lap timers announce themselves over mDNS; a confirmed announcement is this family.
  bool announces_mdns;
  // The probe that identifies it at an address.
  FamilyProbe probe;

  // Files. The suffix of a downloaded session and the rule that names it (within the
  // length bound; `shortened`, when given, says whether anything was cut).
  std::string_view session_suffix;
  std::string (*file_name)(const DestSettings& settings, const MychronDevice& device,
                           const SessionInfo& session, bool* shortened);

  // Conversations. The driver that lists, downloads, writes settings and formats, made
  // once per engine (whose settings and format conversations the family is handed is
  // settings_family_of, below).
  std::unique_ptr<DeviceDriver> (*make_driver)(MychronDownloader& engine);

  // Capabilities.
  // Its setup record carries a MAC and a settings blob, so it takes part in the identity
  // reconciliation of setup records.
  bool reports_identity;
  // The vehicle can be changed from the device menu.
  bool changes_vehicle;
};

// The family a device belongs to until something says otherwise: a record without a type, an
// address no probe has identified.
inline constexpr DeviceKind DEFAULT_DEVICE_KIND = DeviceKind::mychron;

// The row of a family.
const DeviceFamily& descriptor_for(DeviceKind kind);
// The family whose settings and format conversations `kind` is handed: its own, or the
// dash's for a family that has none (a lap timer does not listen on the dash's port, so the
// user reads the connection error they always read). A switch without a default, as
// descriptor_for: a new DeviceKind makes the compiler ask.
DeviceKind settings_family_of(DeviceKind kind);
// Every family, in the order probes give precedence (a dash's answer wins over a lap timer's).
std::span<const DeviceFamily> device_families();
// The family a reply to the AiM UDP discovery probe names, and the family a confirmed mDNS
// announcement names.
const DeviceFamily& udp_answering_family();
const DeviceFamily& mdns_announcing_family();
// The family whose stored word is `word`; nullptr for an unknown word.
const DeviceFamily* family_for_word(std::string_view word);

}  // namespace zek
