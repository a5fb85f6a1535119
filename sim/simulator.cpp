/*
 * Builds simulated dashes and lap timers, starts them and keeps them. A device joins its list only
 * after its start succeeded, so the lists hold no device that failed to come up. The pointers
 * handed out refer to heap objects owned by those lists, so they stay valid while more devices are
 * added and end with the Simulator. The batch calls give up at the first failure, and whatever
 * they had already started keeps running until stop().
 */
#include "sim/simulator.h"

#include <cstdio>

#include "platform/ipv4.h"

namespace zek::sim {

Simulator::~Simulator() { stop(); }

SimDash* Simulator::add_dash(DashConfig config, std::string* error) {
  auto dash = std::make_unique<SimDash>(std::move(config));
  StartResult r = dash->start();
  if (!r) {
    if (error) *error = r.error;
    return nullptr;
  }
  dashes_.push_back(std::move(dash));
  return dashes_.back().get();
}

SimLapTimer* Simulator::add_laptimer(SimLapTimerConfig config, std::string* error,
                                     std::optional<SimMdnsResponderConfig> mdns) {
  // Built before the config is moved into the timer, because the failure message below still needs
  // the address and port.
  const std::string where = config.ip + ":" + std::to_string(config.http_port);
  auto timer = std::make_unique<SimLapTimer>(std::move(config));
  if (!timer->start()) {
    if (error) *error = "cannot serve HTTP on " + where;
    return nullptr;
  }
  if (mdns) {
    // The responder announces what the running timer reports, overwriting any values the caller
    // set in these two fields.
    mdns->answer_ip = timer->ip();
    mdns->http_port = timer->http_port();
    auto responder = std::make_unique<SimMdnsResponder>(*mdns);
    if (responder->start())
      responders_.push_back(std::move(responder));
    else
      warnings_.push_back("no mDNS answers for " + timer->ip() + ": cannot listen on UDP " +
                          std::to_string(mdns->port));
  }
  laptimers_.push_back(std::move(timer));
  return laptimers_.back().get();
}

bool Simulator::start(const Scenario& scenario, std::string* error) {
  for (const auto& d : scenario.dashes)
    if (!add_dash(d, error)) return false;
  for (const auto& l : scenario.laptimers)
    if (!add_laptimer(l.timer, error, l.mdns)) return false;
  return true;
}

bool Simulator::add_dashes(int n, const std::string& base, int sessions,
                           std::uint64_t session_size, std::string* error) {
  std::uint32_t first = 0;
  if (!base.empty()) {
    auto parsed = platform::parse_ipv4(base);
    if (!parsed) {
      if (error) *error = "not an IPv4 address: " + base;
      return false;
    }
    first = *parsed;
  }
  for (int i = 0; i < n; ++i) {
    DashConfig config;
    if (!base.empty()) config.address = platform::format_ipv4(first + static_cast<std::uint32_t>(i));
    config.settings["device"] = "Kart " + std::to_string(i + 1);
    config.settings["pilota"] = "Driver " + std::to_string(i + 1);
    // Seeds start at 1 for the first dash, 1001 for the second and so on, so dashes don't share
    // seeds as long as each has at most 1000 sessions.
    config.sessions = make_sessions(sessions, session_size, static_cast<std::uint64_t>(i) * 1000 + 1);
    if (!add_dash(std::move(config), error)) return false;
  }
  return true;
}

SimDash* Simulator::dash(std::size_t index) const {
  return index < dashes_.size() ? dashes_[index].get() : nullptr;
}

SimDash* Simulator::find(const std::string& address) const {
  for (const auto& d : dashes_)
    if (d->address() == address) return d.get();
  return nullptr;
}

// Devices stay in their lists, so they can still be looked up afterwards. The destructor calls
// this again after an explicit stop.
void Simulator::stop() {
  for (auto& d : dashes_) d->stop();
  for (auto& r : responders_) r->stop();
  for (auto& l : laptimers_) l->stop();
}

std::vector<SessionSpec> make_sessions(int count, std::uint64_t size, std::uint64_t seed) {
  std::vector<SessionSpec> out;
  for (int i = 0; i < count; ++i) {
    SessionSpec s;
    const int age = i;  // 0 = newest
    s.size = size;
    s.seed = seed + static_cast<std::uint64_t>(i);
    char buf[32];
    // Six sessions share a day, at hours 17 down to 12, which keeps the list newest first. Session
    // 7 gets 27/06/2024 and 16:31:00. The day runs from 28 down to 2, then starts over after 162
    // sessions.
    std::snprintf(buf, sizeof buf, "%02d/06/2024", 28 - (age / 6) % 27);
    s.date = buf;
    std::snprintf(buf, sizeof buf, "%02d:%02d:00", 17 - age % 6, (age * 13) % 60);
    s.hour = buf;
    // Laps fall in 8..19 and best laps in 58000..63999 ms; seed 1 gives 9 laps and 59919 ms.
    s.laps = 8 + static_cast<int>(s.seed % 12);
    s.best_ms = 58000 + static_cast<std::uint32_t>((s.seed * 7919) % 6000);
    out.push_back(s);
  }
  return out;
}

}  // namespace zek::sim
