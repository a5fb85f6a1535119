#pragma once

// The bytes a simulated dash composes: listing table, settings envelope, device-info and
// acknowledgement frames, the discovery datagram. Pure functions of their inputs.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "sim/session_data.h"

namespace zek::sim {

// Column names of the dash's table; "pilota" is the 8th, "device" the 17th.
const std::vector<std::string>& listing_columns();

// Header line and one row per session (newest first), lines ended by LF. With
// `names_override`, every row shows its "device" and "pilota" values instead.
std::string build_listing_csv(const std::vector<std::shared_ptr<const SessionData>>& sessions,
                              const std::map<std::string, std::string>* names_override = nullptr);

// The "<hUSR" envelope: a USR frame whose payload is key=value lines ended by "|" CR LF,
// in the fixed key order.
Bytes build_settings_blob(const std::map<std::string, std::string>& settings);

// key=value lines of a metadata edit body (after its four leading zero bytes); lines end
// in "|" and/or LF, only the seven known keys are kept.
std::map<std::string, std::string> parse_edit_body(ByteView body);

Bytes device_info_frame(const std::string& identity, std::uint8_t generation);
// The 168 bytes that acknowledge a listing request: its echo and a frame with the sizes.
Bytes listing_ack_frames(const Bytes& request, std::uint32_t csv_bytes, std::uint32_t rows);
Bytes file_info_frames(const std::string& path, std::uint64_t size);
Bytes format_done_frame();

// The 236-byte reply to "aim-ka". The name is cut to 60 bytes at a UTF-8 boundary,
// the identity to 32 bytes.
Bytes build_discovery_reply(const std::string& ipv4, const std::string& device_name,
                            const std::array<std::uint8_t, 6>& mac, const std::string& identity);

}  // namespace zek::sim
