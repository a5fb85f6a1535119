// Sweeping a list of addresses: one UDP pass over all of them, then the probes of the rest,
// as many addresses at once as the limit allows, on one poller.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "engine/discovery/family_probes.h"
#include "engine/mychron_downloader.h"
#include "engine/support/log_event.h"

namespace zek {
namespace {

// The progress line is redrawn after every 25th TCP probe and after the last one: 60 silent
// addresses give updates at 25, 50 and 60.
constexpr int PROGRESS_EVERY = 25;

std::string udp_label(const DiscoveryRecord& r) {
  if (!r.device_name.empty()) return r.device_name;
  if (!r.full_id.empty()) return r.full_id;
  return std::string(udp_answering_family().label);
}

}  // namespace

void MychronDownloader::_record_udp_reply(const std::string& ip, const DiscoveryRecord& record) {
  registry_.set_udp_identity(ip, record);
  registry_.set_kind(ip, udp_answering_family().kind);
  // A sweep keeps only the replies of the addresses it probed, within its window.
  reconcile_device_identity(ip, record.mac, UdpEvidence::answered_probe);
}

std::vector<std::string> MychronDownloader::_probe_ip_list(const std::vector<std::string>& ips,
                                                           std::optional<int> at_once) {
  const int in_flight = std::max(1, at_once ? *at_once : probes_in_flight_for(config_, *conn_log_));
  conn_log_->event("scan.start", {},
                  {{"count", static_cast<std::int64_t>(ips.size())}, {"threads", in_flight}});

  // UDP first: a dash that answers it is never probed over TCP.
  std::vector<std::string> found;
  std::vector<std::string> remaining;
  const auto replies = udp_sweep(ips);
  for (const auto& ip : ips) {
    auto it = replies.find(ip);
    if (it == replies.end() ||
        std::find(found.begin(), found.end(), ip) != found.end()) {
      if (it == replies.end()) remaining.push_back(ip);
      continue;
    }
    _record_udp_reply(ip, it->second);
    found.push_back(ip);
    log_line("scan.found_udp", Tone::success,
             "Found " + std::string(udp_answering_family().label) + " at " + ip + " (" +
                 udp_label(it->second) + ") [UDP]");
  }

  int finished = 0;
  bool progress_open = false;
  const int total = static_cast<int>(remaining.size());
  // Every address in flight at once up to the limit, on this thread: each finishes when all
  // its probes have, and reports here in the order they finish.
  // Each address's probe mark, from its turn until its probe ends (all on this thread).
  std::multimap<std::string, ProbeMark> marks;
  auto on_finished = [&](const std::string& ip, const SweepProbeOutcome& outcome) {
    if (const auto held = marks.find(ip); held != marks.end()) marks.erase(held);
    const bool hit = record_sweep_outcome(ip, outcome, port_open_ips_, passive_banner_ips_,
                                          registry_, *conn_log_);
    ++finished;
    if (hit) found.push_back(ip);
    if (scan_progress_cb_) {
      try {
        scan_progress_cb_(finished, total, static_cast<int>(found.size()));
      } catch (...) {
        // the survey's display must never end a sweep
      }
    }
    if (finished % PROGRESS_EVERY == 0 || finished == total) {
      log_progress("scan.progress", fmt::format("({}/{} IPs)", finished, total), LOG_OP_INDENT,
                   LogMeter{static_cast<double>(finished), static_cast<double>(total)});
      progress_open = true;
    }
    if (hit) {
      if (progress_open) log_blank("scan.progress");
      progress_open = false;
      const DeviceFamily& family = descriptor_for(registry_.kind_or_mychron(ip));
      log_line("scan.found", Tone::success, "Found " + std::string(family.label) + " at " + ip + "!");
    }
  };
  Prober prober(static_cast<std::size_t>(in_flight), [this] { return scan_cancel_.load(); });
  const FamilyProbeLimits limits = sweep_probe_limits(_scan_timeout(), timings_, unigo_driver_);
  for (const std::string& ip : remaining) {
    auto probe = sweep_address_probe(ip, limits, [&on_finished, ip](const SweepProbeOutcome& o) {
      on_finished(ip, o);
    });
    // A download may start while the address waits for its turn: busy is asked then, and
    // the probe mark taken in the same step holds a listing back until the probe ends.
    probe->skip_if([this, ip, &marks] {
      auto mark = try_probe_mark(ip);
      if (!mark) {
        conn_log_->event("probe.skip_active_download", ip);
        return true;
      }
      marks.emplace(ip, std::move(*mark));
      return false;
    });
    prober.add(std::move(probe));
  }
  prober.run();
  log_blank("scan.progress");

  conn_log_->event("scan.done", {},
                  {{"found", static_cast<std::int64_t>(found.size())},
                   {"probed", static_cast<std::int64_t>(ips.size())}});
  return found;
}

}  // namespace zek
