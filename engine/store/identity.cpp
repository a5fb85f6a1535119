// MychronDownloader: following a setup record to its dash when the dash's address changes
// (DHCP). By MAC, a permanent identity, a match is trusted; by name, a weak identity, every
// ambiguous case is refused. Only the record's "ip" (and a missing "mac") is rewritten.
#include <optional>
#include <vector>
#include <fmt/format.h>

#include "engine/mychron_downloader.h"
#include "engine/store/names.h"
#include "engine/store/setup_device.h"
#include "engine/support/log_event.h"
#include "mychron/stcp.h"
#include "platform/tcp_socket.h"

namespace zek {
using Json = nlohmann::ordered_json;

namespace {

// Setup records of a family that reports a MAC and a settings blob (a dash; a lap timer
// reports neither). A record without a type is a dash's; an unknown word is no family's.
bool is_candidate(const SetupDevice& record) {
  if (!record.stored.is_object()) return false;
  auto type = record.stored.find("device_type");
  if (type == record.stored.end() || type->is_null())
    return descriptor_for(DEFAULT_DEVICE_KIND).reports_identity;
  const DeviceFamily* family = type->is_string() ? family_for_word(record.device_type) : nullptr;
  return family && family->reports_identity;
}

std::string record_mac(const SetupDevice& record) { return ascii_upper(trim(record.mac)); }

// The result can be empty, so callers supply their own last-resort label.
std::string first_real(std::initializer_list<std::string> names) {
  for (const auto& n : names) {
    std::string t = trim(n);
    if (!is_placeholder(t)) return t;
  }
  return {};
}

// A Setup record that may follow its dash, with its place in the stored list.
struct Candidate {
  std::size_t position = 0;
  SetupDevice record;
};

std::vector<Candidate> candidates_of(const Json& config) {
  std::vector<Candidate> out;
  std::vector<SetupDevice> records = setup_devices_of(config);
  for (std::size_t i = 0; i < records.size(); ++i)
    if (is_candidate(records[i])) out.push_back({i, std::move(records[i])});
  return out;
}

// Stores the UDP-reported MAC in a record that has none.
void backfill_mac_from_udp(SetupDevice& record, const DeviceRegistry& registry,
                           const std::string& ip) {
  if (!record.stored.is_object() || !record_mac(record).empty()) return;
  auto udp = registry.udp_identity(ip);
  if (!udp) return;
  std::string mac = ascii_upper(trim(udp->mac));
  if (!mac.empty()) record.mac = mac;
}

struct NameDecision {
  enum Kind { no_match, duplicate, already_here, claimed, check_old } kind = no_match;
  std::size_t count = 0;
  std::string name;  // the live name that matched
  std::optional<Candidate> match;
  std::string old_ip;
};

NameDecision decide_by_name(const Json& config, const std::string& ip,
                            const std::string& device_name, const std::string& driver_name) {
  NameDecision d;
  std::vector<Candidate> candidates = candidates_of(config);
  if (candidates.empty()) return d;
  bool new_ip_taken = false;
  for (const Candidate& c : candidates)
    if (c.record.ip == ip) new_ip_taken = true;

  const std::pair<const std::string*, std::string SetupDevice::*> tries[] = {
      {&device_name, &SetupDevice::device_name}, {&driver_name, &SetupDevice::driver_name}};
  for (const auto& [name, field] : tries) {
    if (name->empty()) continue;
    const std::string folded = casefold(*name);
    std::vector<const Candidate*> matches;
    for (const Candidate& c : candidates)
      if (casefold(trim(c.record.*field)) == folded) matches.push_back(&c);
    if (matches.empty()) continue;
    d.name = *name;
    d.count = matches.size();
    if (matches.size() > 1) {
      d.kind = NameDecision::duplicate;
      return d;
    }
    d.match = *matches.front();
    d.old_ip = d.match->record.ip;
    if (d.old_ip == ip) {
      d.kind = NameDecision::already_here;
    } else if (new_ip_taken) {
      d.kind = NameDecision::claimed;
    } else {
      d.kind = NameDecision::check_old;
    }
    return d;
  }
  return d;
}

struct MacDecision {
  enum Kind { nothing, duplicate, move, backfill } kind = nothing;
  std::size_t owners = 0;
  std::optional<Candidate> match;  // the owner to move, or the record to backfill
  std::string old_ip;
};

MacDecision decide_by_mac(const Json& config, const std::string& ip, const std::string& mac) {
  MacDecision d;
  std::vector<Candidate> candidates = candidates_of(config);
  std::vector<const Candidate*> owners;
  for (const Candidate& c : candidates)
    if (record_mac(c.record) == mac) owners.push_back(&c);
  d.owners = owners.size();
  if (owners.size() > 1) {
    d.kind = MacDecision::duplicate;
  } else if (owners.size() == 1) {
    d.match = *owners.front();
    d.old_ip = d.match->record.ip;
    if (d.old_ip != ip) d.kind = MacDecision::move;
  } else {
    for (const Candidate& c : candidates) {
      if (record_mac(c.record).empty() && c.record.ip == ip) {
        d.kind = MacDecision::backfill;
        d.match = c;
        break;
      }
    }
  }
  return d;
}

std::string mac_label(const SetupDevice& record, const std::string& mac) {
  std::string label = first_real({record.driver_name, record.device_name});
  return label.empty() ? mac : label;
}

}  // namespace

void MychronDownloader::reconcile_device_identity(const std::string& ip,
                                                   const std::string& mac_text,
                                                   UdpEvidence evidence) {
  const std::string mac = ascii_upper(trim(mac_text));
  if (mac.empty()) return;
  std::string label;
  MacDecision d = edit_config([&](Json& config) {
    MacDecision found = decide_by_mac(config, ip, mac);
    if (found.kind == MacDecision::backfill) {
      found.match->record.mac = mac;
      set_setup_device(config, found.match->position, found.match->record);
    }
    if (found.match) label = mac_label(found.match->record, mac);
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
  const bool moved = edit_config([&](Json& config) {
    // The configuration may have changed while we were connecting: move only if the same
    // decision still stands.
    MacDecision again = decide_by_mac(config, ip, mac);
    if (again.kind != MacDecision::move || again.old_ip != d.old_ip) return false;
    again.match->record.ip = ip;
    set_setup_device(config, again.match->position, again.match->record);
    label = mac_label(again.match->record, mac);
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

  NameDecision d = edit_config([&](Json& config) {
    NameDecision found = decide_by_name(config, ip, device_name, driver_name);
    // Already pointing here: only a missing MAC is filled in (saved with the next save).
    if (found.kind == NameDecision::already_here) {
      backfill_mac_from_udp(found.match->record, registry_, ip);
      set_setup_device(config, found.match->position, found.match->record);
    }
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
  bool moved = edit_config([&](Json& config) {
    // The configuration may have changed while we were connecting: move only if the same
    // decision still stands.
    NameDecision again = decide_by_name(config, ip, device_name, driver_name);
    if (again.kind != NameDecision::check_old || again.old_ip != d.old_ip) return false;
    SetupDevice& record = again.match->record;
    record.ip = ip;
    label = first_real({record.device_name, record.driver_name});
    if (label.empty()) label = again.name;
    backfill_mac_from_udp(record, registry_, ip);
    set_setup_device(config, again.match->position, record);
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
  // The probe mark keeps a listing from starting while this connection is open.
  const auto mark = try_probe_mark(ip);
  if (!mark) return true;
  platform::ensure_sockets_initialised();
  auto result = platform::TcpStream::connect(ip, MYCHRON_PORT, platform::from_seconds(timeout_s));
  return static_cast<bool>(result);  // the stream closes on destruction
}

}  // namespace zek
