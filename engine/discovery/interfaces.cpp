/*
 * Works out which IPv4 networks this machine is on and which of its own addresses lies in each.
 * The subnet rules read the system through a NetworkQueries value, so they run alike on real
 * adapters and on fixtures. Adapter addresses pass classify_interface, the usable ones become
 * masked subnet texts, and detect_subnets narrows those by the preferred kind. survey_interfaces
 * applies the same classification but keeps dropped adapters with their reason, and borrows the
 * result of detect_subnets when no adapter was listed at all.
 */
#include "engine/discovery/interfaces.h"

#include <algorithm>

#include "engine/support/log_event.h"
#include "platform/ipv4.h"
#include "engine/support/text.h"

namespace zek {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void append_unique(std::vector<std::string>& list, const std::string& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The first address a probe of the subnet would go to: the network's first host
// (/31 and /32 networks consist of host addresses only).
std::uint32_t first_host(const platform::Ipv4Network& net) {
  return net.prefix >= 31 ? net.network : net.network + 1;
}

}  // namespace

InterfaceVerdict classify_interface(std::string_view ip, int prefix, std::string_view name) {
  if (starts_with(ip, "127.")) return {false, "loopback"};
  if (starts_with(ip, "169.254."))
    return {false, "link-local (no DHCP lease \u2014 not joined to a network)"};
  const std::string n = ascii_lower(name);
  // Markers match anywhere in the lower-cased name, and the first one in table order is named in
  // the reason: "NordVPN Tunnel" reports "nordvpn", although "tun" and "vpn" match too.
  for (auto marker : VIRTUAL_ADAPTER_MARKERS)
    if (contains(n, marker)) return {false, "VPN/virtual adapter (" + std::string(marker) + ")"};
  // Tested last, so a loopback or virtual adapter with a bad prefix is still reported for what it
  // is.
  if (!subnet_text(ip, prefix)) return {false, "invalid address"};
  return {true, "ok"};
}

std::string interface_kind(std::string_view name, platform::HostOs os) {
  const std::string n = ascii_lower(name);
  // The Wi-Fi words are tried before "ethernet", so a name holding both counts as "wifi".
  for (std::string_view w : {"wi-fi", "wifi", "wireless", "wlan"})
    if (contains(n, w)) return "wifi";
  if (contains(n, "ethernet")) return "ethernet";
  if (os == platform::HostOs::macos) {
    // Mac laptops' built-in Wi-Fi is en0 or en1; USB and Thunderbolt adapters come later.
    if (n == "en0" || n == "en1") return "wifi";
    // Reached only after en0 and en1 were taken out above, so en5 is "ethernet" here; on other
    // systems the same name ends as "other".
    if (starts_with(n, "en")) return "ethernet";
  }
  return "other";
}

std::optional<std::string> subnet_text(std::string_view ip, int prefix) {
  if (prefix < 0 || prefix > 32) return std::nullopt;
  auto address = platform::parse_ipv4(ip);
  if (!address) return std::nullopt;
  platform::Ipv4Network net;
  net.prefix = prefix;
  net.network = *address & net.netmask();
  return net.to_string();
}

std::vector<RawInterface> system_ipv4_interfaces() {
  auto adapters = platform::list_ipv4_adapters();
  std::vector<RawInterface> out;
  if (!adapters) return out;
  for (auto& a : *adapters) out.push_back(RawInterface{a.ip, a.prefix, a.name});
  return out;
}

std::map<std::string, std::string> system_default_gateways() { return platform::list_default_gateways(); }

const NetworkQueries& NetworkQueries::system() {
  // Built once, on first use, and shared by every caller that takes the default argument; hence
  // const.
  static const NetworkQueries q{
      [] { return system_ipv4_interfaces(); },
      [] { return system_default_gateways(); },
      [] { return platform::own_host_ipv4_addresses(); },
      [](const std::string& ip) { return platform::local_address_toward(ip, 9); },
      platform::host_os()};
  return q;
}

std::vector<std::string> detect_subnets(std::string_view preferred, const NetworkQueries& q) {
  const std::string p(preferred);
  std::vector<std::string> all, chosen;
  for (const auto& entry : q.ipv4_interfaces()) {
    if (!classify_interface(entry.IPAddress, entry.PrefixLength, entry.InterfaceAlias).usable)
      continue;
    auto subnet = subnet_text(entry.IPAddress, entry.PrefixLength);
    if (!subnet) continue;
    // Every usable subnet is collected whatever its kind, so that a preference no adapter meets
    // can still fall back to the full list.
    append_unique(all, *subnet);
    const std::string kind = interface_kind(entry.InterfaceAlias, q.os);
    if ((p == "ethernet" && kind == "ethernet") || (p == "wifi" && kind == "wifi"))
      append_unique(chosen, *subnet);
  }
  if (p != "auto" && !chosen.empty()) return chosen;
  if (p != "auto" && !all.empty()) {
    const char* label = p == "ethernet" ? "Ethernet" : "Wi-Fi";
    log_line("scan.interface_fallback", Tone::warning,
             std::string("No ") + label + " interface found \u2014 falling back to all interfaces");
  }
  if (!all.empty()) return all;

  // Nothing usable enumerated (no adapter query on this system, or it failed): the /24 around
  // each address the host name resolves to is the best remaining guess.
  std::vector<std::string> fallback;
  for (const auto& ip : q.host_addresses()) {
    if (starts_with(ip, "127.") || starts_with(ip, "169.254.")) continue;
    if (auto subnet = subnet_text(ip, 24)) append_unique(fallback, *subnet);
  }
  return fallback;
}

std::optional<std::string> own_ip_in(std::string_view subnet, const NetworkQueries& q) {
  auto net = platform::parse_ipv4_network(subnet);
  if (!net) return std::nullopt;
  // Asking which source address the system would pick needs a concrete target, and the first host
  // stands in for the whole subnet.
  auto local = q.route_source(platform::format_ipv4(first_host(*net)));
  if (!local) return std::nullopt;
  auto address = platform::parse_ipv4(*local);
  // Traffic to the subnet may leave through another adapter, such as a VPN or the default route.
  // The source address then lies outside the subnet and is not this machine's address in it.
  if (!address || !net->contains(*address)) return std::nullopt;
  return *local;
}

std::vector<std::string> local_iface_ips(const std::vector<std::string>& subnets,
                                          const NetworkQueries& q) {
  std::vector<std::string> out;
  for (const auto& s : subnets)
    if (auto ip = own_ip_in(s, q)) append_unique(out, *ip);
  return out;
}

std::vector<InterfaceRecord> survey_interfaces(const NetworkQueries& q) {
  const auto gateways = q.default_gateways();
  const auto entries = q.ipv4_interfaces();
  std::vector<InterfaceRecord> out;
  for (const auto& e : entries) {
    InterfaceRecord r;
    r.alias = e.InterfaceAlias;
    r.ip = e.IPAddress;
    // A prefix of 0 is taken as 24 before classification, so the verdict, the subnet and the shown
    // prefix all rest on the same value.
    r.prefix = e.PrefixLength == 0 ? 24 : e.PrefixLength;
    auto [kept, reason] = classify_interface(r.ip, r.prefix, r.alias);
    r.kept = kept;
    r.reason = std::move(reason);
    r.subnet = subnet_text(r.ip, r.prefix).value_or("");
    r.kind = interface_kind(r.alias, q.os);
    // Gateways are keyed by adapter name, so several addresses of one adapter all show the same
    // gateway.
    if (auto g = gateways.find(r.alias); g != gateways.end()) r.gateway = g->second;
    out.push_back(std::move(r));
  }
  // Decided by the raw entries and not by the kept ones: if every adapter was dropped, the records
  // with their reasons are the answer and no guessed networks are added.
  if (!entries.empty()) return out;

  for (const auto& subnet : detect_subnets("auto", q)) {
    InterfaceRecord r;
    r.alias = "network";
    // Stays empty when the route to the guessed subnet leaves from an address outside it; the
    // record is kept all the same.
    r.ip = own_ip_in(subnet, q).value_or("");
    auto net = platform::parse_ipv4_network(subnet);
    r.prefix = net ? net->prefix : 24;
    r.subnet = subnet;
    r.kept = true;
    r.reason = "ok";
    r.kind = "other";
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace zek
