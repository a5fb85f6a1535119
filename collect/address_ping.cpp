/*
 * Pings the whole list in one call and then walks the input, not the replies, so silent or
 * repeated addresses still get an entry; kinds are read after the ping, from whatever the registry
 * then holds.
 */
#include "collect/address_ping.h"

#include <algorithm>

#include "collect/engine_dash_network.h"
#include "engine/mychron_downloader.h"

namespace zek {

std::vector<PingAnswer> ping_addresses(MychronDownloader& engine,
                                       const std::vector<std::string>& ips) {
  EngineDashNetwork network(engine);
  const auto answered = network.quick_ping(ips, engine.timings().manual_ping_timeout_s);
  std::vector<PingAnswer> answers;
  answers.reserve(ips.size());
  for (const auto& ip : ips) {
    PingAnswer answer;
    answer.ip = ip;
    answer.answered = std::find(answered.begin(), answered.end(), ip) != answered.end();
    answer.kind = engine.registry().kind(ip);
    answers.push_back(std::move(answer));
  }
  return answers;
}

}  // namespace zek
