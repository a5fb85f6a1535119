#pragma once

// Which IPv4 networks this laptop is on: adapter enumeration, the one rule that throws out
// loopback, link-local and VPN/virtual adapters, adapter kinds, and the subnets to sweep.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net_interfaces.h"

namespace zek {

// One IPv4 address of one adapter. The field names follow the adapter query's output keys.
struct RawInterface {
  std::string IPAddress;
  int PrefixLength = 24;
  std::string InterfaceAlias;
};

// The survey's view of one adapter, dropped ones included.
struct InterfaceRecord {
  std::string alias;
  std::string ip;
  int prefix = 24;
  std::string subnet;  // "network/prefix", empty when address and prefix form no network
  bool kept = false;
  std::string reason;  // "ok" or why the adapter was dropped
  std::string kind;    // "wifi", "ethernet" or "other"
  std::string gateway;
  bool operator==(const InterfaceRecord&) const = default;
};

// Adapter-name substrings (matched lower-cased) that mark a VPN or virtual adapter, in the
// order the drop reason names them. "tun" also catches macOS utunN, "llw"/"awdl" the macOS
// low-latency and peer-to-peer Wi-Fi devices.
inline constexpr std::array<std::string_view, 11> VIRTUAL_ADAPTER_MARKERS = {
    "nordlynx", "nordvpn", "wireguard", "tap-", "tun", "vpn",
    "loopback", "ipsec",   "awdl",      "llw",  "bridge"};

// Whether an adapter can reach a dash, and why not: the first matching row of loopback,
// link-local, virtual adapter, invalid network decides; otherwise usable, "ok".
struct InterfaceVerdict {
  bool usable = false;
  std::string reason;
};
InterfaceVerdict classify_interface(std::string_view ip, int prefix, std::string_view name);

// "wifi", "ethernet" or "other" from the adapter name; macOS BSD names (en0/en1 built-in
// Wi-Fi, other enN wired adapters) only count when `os` is macOS.
std::string interface_kind(std::string_view name, platform::HostOs os = platform::host_os());

// "a.b.c.d/n" with host bits cleared, or absent when address and prefix form no network.
std::optional<std::string> subnet_text(std::string_view ip, int prefix);

// Where the rules below read the system. Tests replace single pieces with fixtures.
struct NetworkQueries {
  std::function<std::vector<RawInterface>()> ipv4_interfaces;
  std::function<std::map<std::string, std::string>()> default_gateways;
  std::function<std::vector<std::string>()> host_addresses;
  // The local address a datagram to this host would leave from, or absent.
  std::function<std::optional<std::string>(const std::string&)> route_source;
  platform::HostOs os = platform::host_os();

  static const NetworkQueries& system();
};

// Raw entries of every adapter address; empty on any failure.
std::vector<RawInterface> system_ipv4_interfaces();
// Adapter name -> first default gateway; empty on any failure.
std::map<std::string, std::string> system_default_gateways();

// Subnets to sweep, in enumeration order without duplicates. `preferred` is "auto",
// "ethernet" or "wifi"; with no usable adapter, the /24 around each address of the host name.
std::vector<std::string> detect_subnets(std::string_view preferred = "auto",
                                        const NetworkQueries& q = NetworkQueries::system());

// This laptop's address inside the subnet (the one traffic to its first host leaves from).
std::optional<std::string> own_ip_in(std::string_view subnet,
                                     const NetworkQueries& q = NetworkQueries::system());

// The own address in each subnet that has one, without duplicates, in subnet order.
std::vector<std::string> local_iface_ips(const std::vector<std::string>& subnets,
                                         const NetworkQueries& q = NetworkQueries::system());

// One record per adapter address, dropped ones with their reason.
std::vector<InterfaceRecord> survey_interfaces(const NetworkQueries& q = NetworkQueries::system());

}  // namespace zek
