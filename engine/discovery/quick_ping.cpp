// The quick ping: is each of a few known addresses there right now? UDP for all at once,
// then the STCP or lap-timer checks of the rest, all at once on the poller.
#include <algorithm>
#include <map>

#include "engine/discovery/family_probes.h"
#include "engine/mychron_downloader.h"

namespace zek {

std::vector<std::string> MychronDownloader::quick_ping(const std::vector<std::string>& ips,
                                                       double timeout_s) {
  if (ips.empty()) return {};
  std::vector<std::string> requested;
  for (const auto& ip : ips) {
    if (is_busy(ip)) {
      conn_log_->event("ping.skip_active_download", ip);
      continue;
    }
    if (std::find(requested.begin(), requested.end(), ip) == requested.end())
      requested.push_back(ip);
  }
  if (requested.empty()) return {};
  conn_log_->event("ping.start", {}, {{"requested", static_cast<std::int64_t>(requested.size())}});

  std::vector<std::string> answered;
  std::vector<std::string> udp_candidates;
  // Addresses of unknown family are asked over UDP too: a dash answers there first.
  for (const auto& ip : requested) {
    const auto kind = registry_.kind(ip);
    if (!kind || descriptor_for(*kind).answers_udp) udp_candidates.push_back(ip);
  }
  if (!udp_candidates.empty()) {
    const auto replies =
        udp_sweep(udp_candidates, std::max(timeout_s, timings_.quick_ping_udp_min_s));
    for (const auto& ip : udp_candidates) {
      auto it = replies.find(ip);
      if (it == replies.end()) continue;
      _record_udp_reply(ip, it->second);
      answered.push_back(ip);
    }
  }
  if (answered.size() == requested.size()) {
    _log_ping_results(requested, answered);
    return answered;
  }

  const double unigo_timeout = std::max(timeout_s, timings_.unigo_ping_timeout_s);
  std::vector<std::string> silent;
  for (const auto& ip : requested) {
    if (std::find(answered.begin(), answered.end(), ip) == answered.end()) silent.push_back(ip);
  }
  // Every silent address at once on the poller: its own family's check when it is typed,
  // else every family's in precedence order, each after the one before it said no.
  FamilyProbeLimits limits;
  limits.timeout_s = timeout_s;
  limits.http_s = unigo_timeout;
  limits.driver = unigo_driver_;
  // Each address's probe mark, from its turn until its check ends (all on this thread): a
  // listing that starts meanwhile waits for the check's connection to close.
  std::multimap<std::string, ProbeMark> marks;
  Prober prober(servable_probes_in_flight(silent.size(), nullptr), {});
  for (const auto& ip : silent) {
    const auto type = registry_.kind(ip);
    auto probe = ping_address_probe(ip, type, limits, [this, ip, type, &answered, &marks](auto family) {
      if (const auto held = marks.find(ip); held != marks.end()) marks.erase(held);
      if (!family) return;
      // An untyped address counts as the default family until another one answers.
      if (!type && *family != DEFAULT_DEVICE_KIND) registry_.set_kind(ip, *family);
      answered.push_back(ip);
    });
    probe->skip_if([this, ip, &marks] {
      auto mark = try_probe_mark(ip);
      if (!mark) {
        conn_log_->event("ping.skip_active_download", ip);
        return true;
      }
      marks.emplace(ip, std::move(*mark));
      return false;
    });
    prober.add(std::move(probe));
  }
  prober.run();
  _log_ping_results(requested, answered);
  return answered;
}

void MychronDownloader::_log_ping_results(const std::vector<std::string>& requested,
                                          const std::vector<std::string>& answered) {
  std::string missed;
  std::int64_t responding = 0;
  for (const auto& ip : requested) {
    const bool ok = std::find(answered.begin(), answered.end(), ip) != answered.end();
    responding += ok ? 1 : 0;
    if (!ok) missed += (missed.empty() ? "" : ",") + ip;
    const auto kind = registry_.kind(ip);
    conn_log_->event("ping.result", ip,
                    {{"ok", ok}, {"type", kind ? std::string(descriptor_for(*kind).word) : "?"}});
  }
  conn_log_->event("ping.done", {},
                  {{"responding", responding},
                   {"requested", static_cast<std::int64_t>(requested.size())},
                   {"missed", missed.empty() ? std::string("-") : missed}});
}

}  // namespace zek
