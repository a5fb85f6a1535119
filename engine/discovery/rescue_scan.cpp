// The rescue sweep: finds setup dashes that changed address overnight, over AiM UDP only.
// It never opens port 2000, so it is safe while downloads run.
#include "engine/discovery/scan_plan.h"
#include "engine/mychron_downloader.h"
#include "engine/store/setup_device.h"
#include "engine/support/log_event.h"

namespace zek {
namespace {

std::vector<std::string> setup_addresses(const nlohmann::ordered_json& config) {
  std::vector<std::string> out;
  for (const auto& record : setup_devices_of(config)) out.push_back(record.ip);
  return out;
}

}  // namespace

std::map<std::string, DiscoveryRecord> MychronDownloader::rescue_scan_for_moved_devices() {
  if (!config_.setting(Settings::enable_udp_discovery)) {
    conn_log_->event("rescue.done", {},
                    {{"replied", 0}, {"recovered", 0}, {"method", "udp"},
                     {"reason", "disabled_by_config"}});
    return {};
  }
  std::vector<std::string> subnets;
  const std::string configured = config_.setting(Settings::subnet);
  if (!configured.empty() && configured != "auto") {
    subnets.push_back(configured);
  } else {
    const NetworkQueries& q = network_queries_ ? *network_queries_ : NetworkQueries::system();
    subnets = detect_subnets(config_.setting(Settings::preferred_interface), q);
  }
  std::vector<std::string> addresses;
  for (const auto& net : subnets) {
    try {
      // Only the lowest hosts of a larger subnet: this is a quick tier, not a full sweep.
      for (auto& ip : subnet_hosts(net, PLAIN_HOST_LIMIT)) addresses.push_back(std::move(ip));
    } catch (const std::invalid_argument&) {
      // an unusable subnet text costs only its own addresses
    }
  }
  if (addresses.empty()) {
    conn_log_->event("rescue.done", {},
                    {{"replied", 0}, {"recovered", 0}, {"method", "udp"}, {"reason", "no_subnet"}});
    return {};
  }
  conn_log_->event("rescue.start", {},
                  {{"count", static_cast<std::int64_t>(addresses.size())}, {"method", "udp"}});
  const auto before = with_config([](const Json& c) { return setup_addresses(c); });

  const auto replies = udp_sweep(addresses, timings_.udp_sweep_window_s);
  for (const auto& [ip, record] : replies) _record_udp_reply(ip, record);

  const auto after = with_config([](const Json& c) { return setup_addresses(c); });
  std::int64_t recovered = 0;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i]) ++recovered;
  conn_log_->event("rescue.done", {},
                  {{"replied", static_cast<std::int64_t>(replies.size())},
                   {"recovered", recovered}, {"method", "udp"}});
  if (replies.empty())
    log_line("rescue.no_reply", Tone::warning,
             "Rescue sweep: no dash answered AiM UDP/36002. Either port 36002 is unavailable "
             "(Race Studio 3 or a second copy of this app running) or these dashes do not "
             "support UDP discovery. Moved dashes will instead be recovered by name when they "
             "are listed.");
  return replies;
}

}  // namespace zek
