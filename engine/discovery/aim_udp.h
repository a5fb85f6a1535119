#pragma once

// The AiM discovery exchange: a six-byte probe to UDP 36002 and the dash's 236-byte reply
// carrying its address, Device Name, MAC and identity text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/protocol/discovery_record.h"
#include "platform/bytes.h"

namespace zek {

inline constexpr std::uint16_t AIM_DISCOVERY_PORT = 36002;
inline constexpr std::string_view AIM_DISCOVERY_PROBE = "aim-ka";
inline constexpr std::size_t AIM_DISCOVERY_RESPONSE_LEN = 236;
inline constexpr std::size_t AIM_UDP_RECV_BUFFER = 2048;

// Absent when shorter than 236 bytes or when the length field at offset 0 differs from the
// datagram's real length (a longer datagram that says so is accepted).
std::optional<DiscoveryRecord> parse_aim_udp_response(ByteView datagram);

}  // namespace zek
