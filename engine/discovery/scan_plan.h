#pragma once

// Which addresses a sweep probes, and in which order: pure rules, no network.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zek {

// One subnet's sweep never probes more than this many addresses (a /22 fits exactly).
inline constexpr std::size_t SCAN_PLAN_BUDGET = 1022;
// A list this long or shorter is swept in plain ascending order.
inline constexpr std::size_t PLAIN_HOST_LIMIT = 254;
// Upper bound of probe workers in one sweep of the thread-per-address design.
inline constexpr int SCAN_THREAD_CAP = 256;

// The addresses that are owned, in input order; all of them when `owned` is absent or empty.
std::vector<std::string> filter_to_owned(const std::vector<std::string>& addresses,
                                         const std::optional<std::vector<std::string>>& owned);

// (addresses in probe order, truncation note or absent). Subnets with more than 254 hosts are
// swept block by block (/24 blocks): the own address's block first, then the cached
// addresses' blocks, then the rest ascending, cut at `budget`. Throws std::invalid_argument
// for a subnet text that is not "a.b.c.d/n".
std::pair<std::vector<std::string>, std::optional<std::string>> plan_scan_ips(
    std::string_view subnet, const std::optional<std::string>& own_ip,
    const std::vector<std::string>& cached_ips, std::size_t budget = SCAN_PLAN_BUDGET);

// The first `limit` host addresses of the subnet in ascending order (network and broadcast
// excluded except on /31 and /32). Throws std::invalid_argument for an invalid subnet text.
std::vector<std::string> subnet_hosts(std::string_view subnet, std::size_t limit);

// Probe workers for a list as sweeps counted them when each address had a thread of its own:
// the configured count, multiplied by the 254-address slices a longer list needs, capped at
// 256. Sweeps now keep probes_in_flight addresses on one poller; the bench still reports
// against this bound.
int scan_worker_count(int configured_threads, std::size_t addresses);

}  // namespace zek
