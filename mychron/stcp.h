#pragma once

// The dash's framed protocol on TCP 2000: frame layout, checksum, every request we send,
// the two receive primitives and the opening handshake. No state lives here.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/result.h"
#include "platform/tcp_socket.h"

namespace zek {

inline constexpr std::uint16_t MYCHRON_PORT = 2000;
inline constexpr std::uint32_t CHUNK_SIZE = 65472;  // 0xFFC0 file bytes per data frame
inline constexpr double SOCKET_TIMEOUT = 10.0;
inline constexpr std::string_view FILE_PATH_PREFIX = "1:/mem/";
inline constexpr std::array<std::uint8_t, 2> HEADER_MAGIC = {0x3C, 0x68};  // "<h"
inline constexpr std::uint8_t FOOTER_START = 60;                          // '<'
inline constexpr std::uint8_t FOOTER_END = 62;                            // '>'
inline constexpr std::string_view CMD_STCP = "STCP";
inline constexpr std::string_view CMD_STNC = "STNC";
inline constexpr int STCP_VERSION_SUPPORTED = 9;
inline constexpr bool DEVICE_INFO_LEGACY_FIRST = true;

inline constexpr std::size_t FRAME_HEADER_SIZE = 12;
inline constexpr std::size_t FRAME_FOOTER_SIZE = 8;
inline constexpr std::size_t STNC_PAYLOAD_SIZE = 64;
inline constexpr std::size_t RECV_CHUNK = 65536;  // largest single read
// The longest payload a frame may announce. A data frame carries its 4-byte offset field and
// at most one chunk; every other frame the dash answers with (echoes, file information,
// completions) is a few dozen bytes. A frame announcing more is a protocol error and is
// refused before anything past its header is read, so a length field never decides how much
// memory a transfer takes.
inline constexpr std::size_t DATA_FRAME_MAX_PAYLOAD = CHUNK_SIZE + 4;
inline constexpr std::size_t REPLY_FRAME_MAX_PAYLOAD = 16384;

using SubCommand = std::array<std::uint8_t, 4>;
inline constexpr SubCommand SUBCMD_GET_DEVICE_INFO = {0x10, 0x00, 0x01, 0x00};
inline constexpr SubCommand SUBCMD_LIST_FILES = {0x24, 0x00, 0x02, 0x00};
inline constexpr SubCommand SUBCMD_DOWNLOAD_FILE = {0x02, 0x00, 0x04, 0x00};
inline constexpr SubCommand SUBCMD_FORMAT_MEMORY = {0x0D, 0x00, 0x04, 0x00};
inline constexpr SubCommand SUBCMD_SET_METADATA_PREP = {0x27, 0x00, 0x06, 0x00};

// Sum of the payload bytes modulo 65536, little-endian.
std::array<std::uint8_t, 2> compute_checksum(ByteView payload);
Bytes build_header(std::string_view tag, std::uint32_t payload_length);
Bytes build_footer(std::string_view tag, ByteView payload);
// header + payload + footer
Bytes build_frame(std::string_view tag, ByteView payload);

Bytes build_ack_packet(std::uint32_t offset);
Bytes build_stnc_request(const SubCommand& subcmd, ByteView extra = {});
Bytes build_device_info_request(bool legacy = false);
// An encoding failure when the path holds a character outside ASCII.
Result<Bytes> build_download_request(std::string_view dash_path);
Bytes build_format_memory_request();
Bytes build_set_metadata_prep_request(std::uint32_t body_size);
// Frame and body size B (what the prep frame must announce); an encoding failure when a
// value holds a character outside ASCII.
Result<std::pair<Bytes, std::uint32_t>> build_set_metadata_request(
    const std::map<std::string, std::string>& metadata);

const Bytes& HANDSHAKE_PACKET();
const Bytes& DEVICE_INFO_PACKET_RS3();
const Bytes& FILE_LISTING_PACKET();

// Receives until at least min_bytes arrived or the window (an absolute deadline fixed at
// the start) runs out; stops quietly at end of stream, timeout or reset.
// Reads take up to 65536 bytes each, so the result may exceed min_bytes.
Bytes recv_all(platform::TcpStream& sock, std::size_t min_bytes = 1,
               double window_s = SOCKET_TIMEOUT);

// Where the bytes of a frame come from: the dash's socket, or memory (the fuzzers).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to n bytes, waiting until `until` at most; no bytes and the reason (timeout, closed,
  // reset) when none came.
  virtual platform::IoResult read_some(std::uint8_t* out, std::size_t n,
                                       platform::Deadline until) = 0;
};

// The socket as a ByteSource.
class SocketSource final : public ByteSource {
 public:
  explicit SocketSource(platform::TcpStream& sock) : sock_(sock) {}
  platform::IoResult read_some(std::uint8_t* out, std::size_t n,
                               platform::Deadline until) override {
    return sock_.recv_until(out, n, until);
  }

 private:
  platform::TcpStream& sock_;
};

// How one frame read ended.
enum class FrameEnd {
  whole,      // header, announced payload and footer
  cut,        // a header, then less than it announced (idle limit, deadline, end of stream)
  no_frame,   // fewer than 12 bytes, or they do not start with "<h"
  oversized,  // the header announced more than the cap; nothing after the header was read
};

struct FrameRead {
  Bytes bytes;  // what arrived, the header included
  FrameEnd end = FrameEnd::no_frame;
  std::uint32_t announced = 0;  // the header's payload length, once a header came
  // How the last read ended when the frame is not whole: timeout (idle limit or deadline),
  // closed or reset.
  platform::IoStatus last = platform::IoStatus::ok;
};

struct FrameLimits {
  std::chrono::milliseconds idle;  // longest wait for the next bytes
  platform::Deadline until;        // the whole frame by then
  std::size_t max_payload = REPLY_FRAME_MAX_PAYLOAD;
};

// One frame: 12 header bytes, then the announced payload and footer. The buffer only grows
// with bytes that actually arrive, and never past the cap.
FrameRead read_frame(ByteSource& source, const FrameLimits& limits);

// One reply frame within timeout_s for the whole frame (a peer that drips bytes cannot
// stretch it). Empty when the header is short, does not start with "<h", or announces more
// than max_payload; a frame cut short is returned short.
Bytes recv_one_frame(platform::TcpStream& sock, double timeout_s = SOCKET_TIMEOUT,
                     std::size_t max_payload = REPLY_FRAME_MAX_PAYLOAD);

// Sends the handshake and reads the echo and version frame. True when the dash answered.
bool do_handshake(platform::TcpStream& sock, double timeout_s,
                  std::vector<std::optional<int>>* generation_out = nullptr);

// The generation byte of a handshake reply, or absent.
std::optional<int> parse_handshake_version(ByteView reply);

// Little-endian helpers shared by the conversations.
inline std::uint32_t read_u32le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void write_u32le(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace zek
