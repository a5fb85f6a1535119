#pragma once

// The simulated dash's own copy of the STCP wire format. It is written independently of
// engine/ on purpose: a misunderstanding there must not be copied into the peer that
// tests it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace zek::sim::wire {

inline constexpr std::uint16_t kDashPort = 2000;
inline constexpr std::uint16_t kDiscoveryPort = 36002;
inline constexpr std::size_t kChunkSize = 65472;  // file bytes per download data frame
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kFooterSize = 8;
inline constexpr std::size_t kStncPayload = 64;
inline constexpr std::size_t kDiscoveryReplySize = 236;
inline constexpr std::string_view kDiscoveryProbe = "aim-ka";
inline constexpr std::string_view kFilePrefix = "1:/mem/";

using Tag = std::array<std::uint8_t, 4>;
inline constexpr Tag kStcp{'S', 'T', 'C', 'P'};
inline constexpr Tag kStnc{'S', 'T', 'N', 'C'};
inline constexpr Tag kUsr{'U', 'S', 'R', 0};
inline constexpr Tag kVty{'V', 'T', 'Y', 0};

using SubCommand = std::array<std::uint8_t, 4>;
inline constexpr SubCommand kSubDeviceInfo{0x10, 0x00, 0x01, 0x00};
inline constexpr SubCommand kSubList{0x24, 0x00, 0x02, 0x00};
inline constexpr SubCommand kSubDownload{0x02, 0x00, 0x04, 0x00};
inline constexpr SubCommand kSubFormat{0x0D, 0x00, 0x04, 0x00};
inline constexpr SubCommand kSubMetadataPrep{0x27, 0x00, 0x06, 0x00};

std::uint16_t checksum(ByteView payload);
void put_u32(Bytes& out, std::size_t offset, std::uint32_t value);
std::uint32_t get_u32(ByteView data, std::size_t offset);

// Header + payload + footer. length_field replaces the true payload length in the header
// (a dash that lies about its lengths); the footer checksum is always the true one.
Bytes frame(const Tag& tag, ByteView payload,
            std::optional<std::uint32_t> length_field = std::nullopt);
Bytes header(const Tag& tag, std::uint32_t payload_length);
Bytes footer(const Tag& tag, ByteView payload);

// The 28-byte handshake request as a client sends it.
Bytes handshake_request();
// The dash's reply: the 12-byte echo of the request header, then the 16 bytes of the
// version frame's payload and footer.
Bytes handshake_echo();
Bytes handshake_version(std::uint8_t generation);

// A 64-byte STNC payload with the sub-command at bytes 8..11 and a 32-bit word at 16.
Bytes stnc_payload(const SubCommand& sub, std::uint32_t word16 = 0, std::uint32_t word24 = 1);

// What a client request is, judged by its tag, size and sub-command.
enum class RequestKind {
  handshake,
  device_info_legacy,
  device_info_rs3,
  listing,
  ack,
  download,
  format,
  metadata_prep,
  metadata_edit,
  unknown,
};
const char* to_string(RequestKind kind);

struct Frame {
  Tag tag{};
  Bytes payload;
};
RequestKind classify(const Frame& frame);

// The zero-terminated text at payload bytes 32..63 of a download request; `terminated`
// tells whether the zero byte was there (paths of 32 characters or more lose it).
struct RequestedPath {
  std::string path;
  bool terminated = false;
};
RequestedPath download_path(const Frame& frame);

}  // namespace zek::sim::wire
