#pragma once

// The laptop's IPv4 adapters and their default gateways, read from the operating system,
// and the small routing questions discovery asks.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zek::platform {

// Which family of adapter names this build sees: the kind rules read macOS's BSD device
// names (en0, en5) differently from Windows' descriptive names.
enum class HostOs { windows, macos, other };
constexpr HostOs host_os() {
#if defined(_WIN32)
  return HostOs::windows;
#elif defined(__APPLE__)
  return HostOs::macos;
#else
  return HostOs::other;
#endif
}

// One IPv4 address of one adapter. `name` is the name the user knows the adapter by:
// the friendly name on Windows (Wi-Fi, Ethernet 2), the BSD device name elsewhere (en0, wlan0).
struct AdapterAddress {
  std::string ip;
  int prefix = 24;
  std::string name;
};

// Every IPv4 address of every adapter that is up, loopback 127.0.0.1 and Windows'
// well-known addresses left out. Absent when the system could not be asked.
std::optional<std::vector<AdapterAddress>> list_ipv4_adapters();

// Adapter name -> first IPv4 default gateway. Empty when there is none or on failure.
std::map<std::string, std::string> list_default_gateways();

// The local address a datagram to ip:port would leave from, found by connecting a UDP
// socket (which sends nothing). Absent on any error.
std::optional<std::string> local_address_toward(const std::string& ip, std::uint16_t port);

// The IPv4 addresses this computer's own host name resolves to, in resolver order.
std::vector<std::string> own_host_ipv4_addresses();
// This computer's host name, for people to read; empty when it cannot be had.
std::string own_host_name();

// Number of one-bits of a netmask given in host byte order.
int prefix_from_netmask(std::uint32_t mask);

}  // namespace zek::platform
