/*
 * Turns a subnet text into the ordered addresses a sweep should probe, without touching the
 * network. Ranges of up to 254 hosts are listed in plain order; larger ones are planned in /24
 * blocks, with blocks holding the own or cached addresses first, until the budget is used up.
 * Whatever was cut is described in a note for the user. A separate rule scales the worker count to
 * the length of the list.
 */
#include "engine/discovery/scan_plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <fmt/format.h>

#include "platform/ipv4.h"

namespace zek {
namespace {

using platform::format_ipv4;

struct HostRange {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;  // inclusive
  std::uint64_t count() const { return std::uint64_t{hi} - lo + 1; }
};

HostRange host_range(std::string_view subnet) {
  auto net = platform::parse_ipv4_network(subnet);
  if (!net) throw std::invalid_argument("invalid subnet: " + std::string(subnet));
  const std::uint32_t first = net->network;
  const std::uint32_t last = first | ~net->netmask();
  if (net->prefix >= 31) return {first, last};  // point-to-point and single-host networks
  return {first + 1, last - 1};
}

}  // namespace

std::vector<std::string> filter_to_owned(const std::vector<std::string>& addresses,
                                         const std::optional<std::vector<std::string>>& owned) {
  if (!owned || owned->empty()) return addresses;
  const std::set<std::string> keep(owned->begin(), owned->end());
  std::vector<std::string> out;
  for (const auto& ip : addresses)
    if (keep.count(ip)) out.push_back(ip);
  return out;
}

std::vector<std::string> subnet_hosts(std::string_view subnet, std::size_t limit) {
  const HostRange r = host_range(subnet);
  std::vector<std::string> out;
  for (std::uint64_t a = r.lo; a <= r.hi && out.size() < limit; ++a)
    out.push_back(format_ipv4(static_cast<std::uint32_t>(a)));
  return out;
}

std::pair<std::vector<std::string>, std::optional<std::string>> plan_scan_ips(
    std::string_view subnet, const std::optional<std::string>& own_ip,
    const std::vector<std::string>& cached_ips, std::size_t budget) {
  const HostRange r = host_range(subnet);
  if (r.count() <= PLAIN_HOST_LIMIT) return {subnet_hosts(subnet, PLAIN_HOST_LIMIT), std::nullopt};

  // Inside a larger subnet .0 and .255 are ordinary hosts; only its own ends are excluded.
  // Blocks are walked lazily: a subnet as wide as /0 costs no more than a /22.
  const std::uint32_t first_block = r.lo >> 8;
  const std::uint32_t last_block = r.hi >> 8;
  auto block_lo = [&](std::uint32_t b) { return std::max(r.lo, b << 8); };
  auto block_hi = [&](std::uint32_t b) { return std::min(r.hi, (b << 8) | 0xFFu); };
  std::vector<std::uint32_t> first_blocks;
  std::set<std::uint32_t> placed;
  auto place = [&](const std::string& ip) {
    auto a = platform::parse_ipv4(ip);
    // Unparsable addresses and those outside the host range are ignored, so cached entries from
    // other networks do no harm.
    if (!a || *a < r.lo || *a > r.hi) return;
    // A block is queued once, at its first mention, which puts the own address's block ahead of
    // the cached ones.
    if (placed.insert(*a >> 8).second) first_blocks.push_back(*a >> 8);
  };
  if (own_ip) place(*own_ip);
  for (const auto& ip : cached_ips) place(ip);

  std::vector<std::string> plan;
  std::map<std::uint32_t, std::uint64_t> taken;  // block -> hosts planned from its start
  auto take = [&](std::uint32_t b) {
    const std::uint32_t lo = block_lo(b), hi = block_hi(b);
    std::uint64_t n = 0;
    // The budget can end in the middle of a block; n then records how many hosts were planned from
    // its start.
    for (std::uint64_t a = lo; a <= hi && plan.size() < budget; ++a, ++n)
      plan.push_back(format_ipv4(static_cast<std::uint32_t>(a)));
    if (n > 0) taken[b] = n;
  };
  for (std::uint32_t b : first_blocks)
    if (plan.size() < budget) take(b);
  for (std::uint64_t b = first_block; b <= last_block && plan.size() < budget; ++b)
    if (!placed.count(static_cast<std::uint32_t>(b))) take(static_cast<std::uint32_t>(b));

  // Exact because no block is taken twice. In the /16 example 65534 - 1022 leaves 64512.
  const std::uint64_t cut = r.count() - plan.size();
  if (cut == 0) return {std::move(plan), std::nullopt};
  // The lowest and highest addresses left out: only planned blocks need looking into, and
  // a block is planned from its start.
  auto unplanned_in = [&](std::uint32_t b, bool lowest) -> std::optional<std::uint32_t> {
    auto it = taken.find(b);
    const std::uint64_t n = it == taken.end() ? 0 : it->second;
    const std::uint64_t size = std::uint64_t{block_hi(b)} - block_lo(b) + 1;
    if (n == size) return std::nullopt;
    return lowest ? static_cast<std::uint32_t>(block_lo(b) + n) : block_hi(b);
  };
  std::optional<std::uint32_t> cut_lo, cut_hi;
  for (std::uint64_t b = first_block; b <= last_block && !cut_lo; ++b)
    cut_lo = unplanned_in(static_cast<std::uint32_t>(b), true);
  // Signed, so that the counter can drop below block 0 and end the loop.
  for (std::int64_t b = last_block; b >= first_block && !cut_hi; --b)
    cut_hi = unplanned_in(static_cast<std::uint32_t>(b), false);
  std::string note = fmt::format(
      "{} addresses not scanned ({}\xE2\x80\x93{}); add device IPs to known_ips or setup to "
      "include them",
      cut, format_ipv4(*cut_lo), format_ipv4(*cut_hi));
  return {std::move(plan), std::move(note)};
}

int scan_worker_count(int configured_threads, std::size_t addresses) {
  int threads = std::max(1, configured_threads);
  if (addresses > PLAIN_HOST_LIMIT) {
    // Rounds up: 1022 addresses need 5 slices, so 20 configured threads become 100, while 60 would
    // make 300 and are held at 256.
    const auto slices = static_cast<long long>((addresses + PLAIN_HOST_LIMIT - 1) / PLAIN_HOST_LIMIT);
    threads = static_cast<int>(std::min<long long>(threads * slices, SCAN_THREAD_CAP));
  }
  // The cap applies to short lists as well.
  return std::min(threads, SCAN_THREAD_CAP);
}

}  // namespace zek
