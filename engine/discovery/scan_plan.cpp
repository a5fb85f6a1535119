#include "engine/discovery/scan_plan.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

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
  const std::uint32_t first_block = r.lo >> 8;
  const std::uint32_t last_block = r.hi >> 8;
  std::vector<std::uint32_t> order;
  std::set<std::uint32_t> placed;
  auto place = [&](const std::string& ip) {
    auto a = platform::parse_ipv4(ip);
    if (!a || *a < r.lo || *a > r.hi) return;
    if (placed.insert(*a >> 8).second) order.push_back(*a >> 8);
  };
  if (own_ip) place(*own_ip);
  for (const auto& ip : cached_ips) place(ip);
  for (std::uint64_t b = first_block; b <= last_block; ++b)
    if (!placed.count(static_cast<std::uint32_t>(b))) order.push_back(static_cast<std::uint32_t>(b));

  std::vector<std::string> plan;
  std::uint64_t cut = 0;
  std::optional<std::uint32_t> cut_lo, cut_hi;
  for (std::uint32_t b : order) {
    const std::uint32_t lo = std::max(r.lo, b << 8);
    const std::uint32_t hi = std::min(r.hi, (b << 8) | 0xFFu);
    for (std::uint64_t a = lo; a <= hi; ++a) {
      if (plan.size() < budget) {
        plan.push_back(format_ipv4(static_cast<std::uint32_t>(a)));
        continue;
      }
      // The rest of this block is cut off: account for it without listing it.
      cut += hi - a + 1;
      cut_lo = std::min(cut_lo.value_or(~0u), static_cast<std::uint32_t>(a));
      cut_hi = std::max(cut_hi.value_or(0u), hi);
      break;
    }
  }
  if (cut == 0) return {std::move(plan), std::nullopt};
  std::string note = std::to_string(cut) + " addresses not scanned (" + format_ipv4(*cut_lo) +
                     "\xE2\x80\x93" + format_ipv4(*cut_hi) +
                     "); add device IPs to known_ips or setup to include them";
  return {std::move(plan), std::move(note)};
}

int scan_worker_count(int configured_threads, std::size_t addresses) {
  int threads = std::max(1, configured_threads);
  if (addresses > PLAIN_HOST_LIMIT) {
    const auto slices = static_cast<long long>((addresses + PLAIN_HOST_LIMIT - 1) / PLAIN_HOST_LIMIT);
    threads = static_cast<int>(std::min<long long>(threads * slices, SCAN_THREAD_CAP));
  }
  return std::min(threads, SCAN_THREAD_CAP);
}

}  // namespace zek
