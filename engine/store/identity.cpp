// MychronDownloader: following a setup record to its dash when the dash's address changes
// (DHCP). By MAC, a permanent identity, a match is trusted; by name, a weak identity, every
// ambiguous case is refused. Only the record's "ip" (and a missing "mac") is rewritten.
#include <vector>
#include <fmt/format.h>

#include "engine/mychron_downloader.h"
#include "engine/store/names.h"
#include "engine/support/log_event.h"
#include "mychron/stcp.h"
#include "platform/tcp_socket.h"

namespace zek {
using Json = nlohmann::ordered_json;

namespace {

std::string record_field(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Setup records of a family that reports a MAC and a settings blob (a dash; a lap timer
// reports neither). A record without a type is a dash's; an unknown word is no family's.
bool is_candidate(const Json& record) {
  if (!record.is_object()) return false;
  auto type = record.find("device_type");
  if (type == record.end() || type->is_null()) return descriptor_for(DEFAULT_DEVICE_KIND).reports_identity;
  const DeviceFamily* family =
      type->is_string() ? family_for_word(type->get<std::string>()) : nullptr;
  return family && family->reports_identity;
}

std::string record_mac(const Json& record) { return ascii_upper(trim(record_field(record, "mac"))); }

std::string first_real(std::initializer_list<std::string> names) {
  for (const auto& n : names) {
    std::string t = trim(n);
    if (!is_placeholder(t)) return t;
  }
  return {};
}

std::vector<Json*> candidates_of(Json& config) {
  std::vector<Json*> out;
  auto setup = config.find("setup_devices");
  if (setup == config.end() || !setup->is_array()) return out;
  for (auto& record : *setup)
    if (is_candidate(record)) out.push_back(&record);
  return out;
}

struct NameDecision {
  enum Kind { no_match, duplicate, already_here, claimed, check_old } kind = no_match;
  std::size_t count = 0;
  std::string name;    // the live name that matched
  Json* record = nullptr;
  std::string old_ip;
};

NameDecision decide_by_name(Json& config, const std::string& ip, const std::string& device_name,
                            const std::string& driver_name) {
  NameDecision d;
  std::vector<Json*> candidates = candidates_of(config);
  if (candidates.empty()) return d;
  std::vector<Json*> at_new_ip;
  for (Json* r : candidates)
    if (record_field(*r, "ip") == ip) at_new_ip.push_back(r);

  const std::pair<const std::string*, const char*> tries[] = {{&device_name, "device_name"},
                                                              {&driver_name, "driver_name"}};
  for (const auto& [name, key] : tries) {
    if (name->empty()) continue;
    const std::string folded = casefold(*name);
    std::vector<Json*> matches;
    for (Json* r : candidates)
      if (casefold(trim(record_field(*r, key))) == folded) matches.push_back(r);
    if (matches.empty()) continue;
    d.name = *name;
    d.count = matches.size();
    if (matches.size() > 1) {
      d.kind = NameDecision::duplicate;
      return d;
    }
    d.record = matches.front();
    d.old_ip = record_field(*d.record, "ip");
    if (d.old_ip == ip) {
      d.kind = NameDecision::already_here;
    } else if (!at_new_ip.empty()) {
      d.kind = NameDecision::claimed;
    } else {
      d.kind = NameDecision::check_old;
    }
    return d;
  }
  return d;
}

}  // namespace

namespace {

struct MacDecision {
  enum Kind { nothing, duplicate, move, backfill } kind = nothing;
  std::size_t owners = 0;
  Json* record = nullptr;  // the owner to move, or the record to backfill
  std::string old_ip;
};

MacDecision decide_by_mac(Json& config, const std::string& ip, const std::string& mac) {
  MacDecision d;
  std::vector<Json*> candidates = candidates_of(config);
  std::vector<Json*> owners;
  for (Json* r : candidates)
    if (record_mac(*r) == mac) owners.push_back(r);
  d.owners = owners.size();
  if (owners.size() > 1) {
    d.kind = MacDecision::duplicate;
  } else if (owners.size() == 1) {
    d.record = owners.front();
    d.old_ip = record_field(*d.record, "ip");
    if (d.old_ip != ip) d.kind = MacDecision::move;
  } else {
    for (Json* r : candidates) {
      if (record_mac(*r).empty() && record_field(*r, "ip") == ip) {
        d.kind = MacDecision::backfill;
        d.record = r;
        break;
      }
    }
  }
  return d;
}

std::string mac_label(const Json& record, const std::string& mac) {
  std::string label = first_real({record_field(record, "driver_name"), record_field(record, "device_name")});
  return label.empty() ? mac : label;
}

}  // namespace

void MychronDownloader::reconcile_device_identity(const std::string& ip,
                                                   const std::string& mac_text,
                                                   UdpEvidence evidence) {
  const std::string mac = ascii_upper(trim(mac_text));
  if (mac.empty()) return;
  std::string label;
  MacDecision d = with_config([&](Json& config) {
    MacDecision found = decide_by_mac(config, ip, mac);
    if (found.kind == MacDecision::backfill) (*found.record)["mac"] = mac;
    if (found.record) label = mac_label(*found.record, mac);
    found.record = nullptr;  // not valid outside the lock
    return found;
  });
  switch (d.kind) {
    case MacDecision::nothing:
      return;
    case MacDecision::duplicate:
      log_line("identity.shared_mac", Tone::warning,
               fmt::format("Identity: {} setup devices share MAC {}; not auto-updating IP. Fix "
                           "the duplicate in Manage Devices.",
                           d.owners, mac));
      return;
    case MacDecision::backfill:
      save_config();
      return;
    case MacDecision::move:
      break;
  }
  // A reply nobody asked for proves nothing about who sent it: it never moves a record.
  if (evidence != UdpEvidence::answered_probe) return;
  // The MAC is in every reply the dash sends, so anyone who heard one can claim it. The dash
  // has moved only when its old address is gone; the check only connects (a handshake could
  // wedge a dash busy elsewhere) and runs outside the configuration lock.
  if (address_answers(d.old_ip)) {
    conn_log_->event("device.ip_change_ambiguous", ip,
                     {{"name", label}, {"count", 1}, {"reason", "old_ip_still_live"},
                      {"via", "mac"}});
    return;
  }
  const bool moved = with_config([&](Json& config) {
    // The configuration may have changed while we were connecting: move only if the same
    // decision still stands.
    MacDecision again = decide_by_mac(config, ip, mac);
    if (again.kind != MacDecision::move || again.old_ip != d.old_ip) return false;
    (*again.record)["ip"] = ip;
    label = mac_label(*again.record, mac);
    return true;
  });
  if (!moved) return;
  log_line("identity.moved", Tone::info,
           label + " moved " + d.old_ip + " -> " + ip + " (same device, new IP)");
  conn_log_->event("device.ip_changed", ip,
                   {{"old_ip", d.old_ip}, {"new_ip", ip}, {"name", label}, {"via", "mac"}});
  save_config();
}

bool MychronDownloader::reconcile_device_identity_by_name(const std::string& ip,
                                                           const std::string& device_name_in,
                                                           const std::string& driver_name_in,
                                                           const LivenessCheck& is_alive) {
  const std::string device_name = trim(device_name_in);
  const std::string driver_name = trim(driver_name_in);
  if (device_name.empty() && driver_name.empty()) return false;

  NameDecision d = with_config([&](Json& config) {
    NameDecision found = decide_by_name(config, ip, device_name, driver_name);
    // Already pointing here: only a missing MAC is filled in (saved with the next save).
    if (found.kind == NameDecision::already_here) _backfill_mac_from_udp(*found.record, ip);
    found.record = nullptr;  // not valid outside the lock
    return found;
  });
  auto ambiguous = [&](std::size_t count, const char* reason) {
    conn_log_->event("device.ip_change_ambiguous", ip,
                    {{"name", d.name}, {"count", count}, {"reason", reason}});
  };
  switch (d.kind) {
    case NameDecision::no_match:
    case NameDecision::already_here:
      return false;
    case NameDecision::duplicate:
      log_line("identity.shared_name", Tone::warning,
               fmt::format("Identity: {} setup devices are named '{}'; not auto-updating IP. Fix "
                           "the duplicate in Manage Devices.",
                           d.count, d.name));
      ambiguous(d.count, "duplicate_name");
      return false;
    case NameDecision::claimed:
      ambiguous(1, "new_ip_claimed");
      return false;
    case NameDecision::check_old:
      break;
  }
  // Two dashes with the same name that are both present are not a move. The check talks to
  // the network, so it runs outside the configuration lock.
  if (!is_alive || is_alive(d.old_ip)) {
    ambiguous(1, "old_ip_still_live");
    return false;
  }
  std::string label;
  bool moved = with_config([&](Json& config) {
    // The configuration may have changed while we were connecting: move only if the same
    // decision still stands.
    NameDecision again = decide_by_name(config, ip, device_name, driver_name);
    if (again.kind != NameDecision::check_old || again.old_ip != d.old_ip) return false;
    Json& record = *again.record;
    record["ip"] = ip;
    label = first_real({record_field(record, "device_name"), record_field(record, "driver_name")});
    if (label.empty()) label = again.name;
    _backfill_mac_from_udp(record, ip);
    return true;
  });
  if (!moved) return false;
  log_line("identity.moved", Tone::info,
           label + " moved " + d.old_ip + " -> " + ip + " (same dash, new IP)");
  conn_log_->event("device.ip_changed", ip,
                  {{"old_ip", d.old_ip}, {"new_ip", ip}, {"name", label}, {"via", "name"}});
  save_config();
  return true;
}

bool MychronDownloader::address_answers(const std::string& ip, double timeout_s) const {
  // A dash we are listing or downloading from is alive; connecting to it could wedge it.
  if (is_busy(ip)) return true;
  platform::ensure_sockets_initialised();
  auto result = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  return static_cast<bool>(result);  // the stream closes on destruction
}

void MychronDownloader::_backfill_mac_from_udp(Json& record, const std::string& ip) const {
  if (!record.is_object() || !record_mac(record).empty()) return;
  auto udp = registry_.udp_identity(ip);
  if (!udp) return;
  std::string mac = ascii_upper(trim(udp->mac));
  if (!mac.empty()) record["mac"] = mac;
}

}  // namespace zek
