#pragma once

// Readers of the routing tables the system prints, kept free of system calls so they can be
// tested with fixtures and fuzzed. Both take text straight from the system and trust nothing.

#include <bit>
#include <map>
#include <string>
#include <string_view>

namespace zek::platform {

// `netstat -rn -f inet` (macOS): adapter -> gateway of its first "default" line. Lines need at
// least four blank-separated tokens; a gateway not starting with a digit (link#14) is skipped.
std::map<std::string, std::string> parse_netstat_default_gateways(std::string_view text);

// Linux /proc/net/route: adapter -> gateway of its first default route (destination and mask
// zero, gateway set). The kernel prints addresses as the raw 32-bit value in the machine's
// byte order, hence the byte-order argument.
std::map<std::string, std::string> parse_proc_net_route(
    std::string_view text, bool little_endian = std::endian::native == std::endian::little);

}  // namespace zek::platform
