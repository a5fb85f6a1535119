/*
 * Turns requests into frames and reads the dash's frames back. The builders lay out a payload and
 * end in build_frame, which puts tag and length in front and tag and byte sum behind. On the way
 * in, read_frame takes the header first, because the length in it decides how many bytes are still
 * to come, and records how the read ended. The handshake instead collects raw bytes with recv_all
 * and searches them for the frame magic. The reading side works against deadlines, so a silent
 * peer ends in a short result, not an endless wait.
 */
#include "mychron/stcp.h"

#include <algorithm>
#include <cstring>

#include "mychron/dash_records.h"

namespace zek {
namespace {

// The builders copy exactly four bytes from the tag, so a shorter one would be read past its end.
void check_tag(std::string_view tag) {
  if (tag.size() != 4) throw std::invalid_argument("frame type tag must be four bytes");
}

bool is_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast. Empty text counts as ASCII.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The RS3 device-info layout and the legacy one differ only in where the 0x40 length word
// and the parameter words sit inside the 64-byte payload.
Bytes device_info_frame(bool legacy) {
  Bytes payload(STNC_PAYLOAD_SIZE, 0);
  std::copy(SUBCMD_GET_DEVICE_INFO.begin(), SUBCMD_GET_DEVICE_INFO.end(), payload.begin() + 8);
  if (legacy) {
    write_u32le(&payload[20], 0x40);
    write_u32le(&payload[28], 1);
  } else {
    write_u32le(&payload[16], 0x40);
    write_u32le(&payload[24], 1);
    write_u32le(&payload[32], 1);
  }
  return build_frame(CMD_STNC, payload);
}

}  // namespace

// The byte sum modulo 65536, low byte first. 300 bytes of 0xFF add up to 76500, which leaves 10964
// (0x2AD4) and gives {0xD4, 0x2A}.
std::array<std::uint8_t, 2> compute_checksum(ByteView payload) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : payload) sum += b;
  sum &= 0xFFFF;
  return {static_cast<std::uint8_t>(sum & 0xFF), static_cast<std::uint8_t>(sum >> 8)};
}

Bytes build_header(std::string_view tag, std::uint32_t payload_length) {
  check_tag(tag);
  Bytes h(FRAME_HEADER_SIZE, 0);
  h[0] = HEADER_MAGIC[0];
  h[1] = HEADER_MAGIC[1];
  std::memcpy(&h[2], tag.data(), 4);
  // Counts the payload alone, without header and footer; read_frame takes the length from this
  // same offset.
  write_u32le(&h[6], payload_length);
  h[10] = 0x00;
  h[11] = '>';
  return h;
}

// Repeats the header's tag. The sum covers only the payload, so it must be given the same bytes
// that build_frame inserts.
Bytes build_footer(std::string_view tag, ByteView payload) {
  check_tag(tag);
  auto sum = compute_checksum(payload);
  Bytes f(FRAME_FOOTER_SIZE, 0);
  f[0] = FOOTER_START;
  std::memcpy(&f[1], tag.data(), 4);
  f[5] = sum[0];
  f[6] = sum[1];
  f[7] = FOOTER_END;
  return f;
}

Bytes build_frame(std::string_view tag, ByteView payload) {
  Bytes frame = build_header(tag, static_cast<std::uint32_t>(payload.size()));
  frame.reserve(payload.size() + FRAME_HEADER_SIZE + FRAME_FOOTER_SIZE);
  frame.insert(frame.end(), payload.begin(), payload.end());
  Bytes footer = build_footer(tag, payload);
  frame.insert(frame.end(), footer.begin(), footer.end());
  return frame;
}

Bytes build_ack_packet(std::uint32_t offset) {
  std::uint8_t payload[4];
  write_u32le(payload, offset);
  return build_frame(CMD_STCP, payload);
}

Bytes build_stnc_request(const SubCommand& subcmd, ByteView extra) {
  Bytes payload(STNC_PAYLOAD_SIZE, 0);
  std::copy(subcmd.begin(), subcmd.end(), payload.begin() + 8);
  write_u32le(&payload[24], 1);
  // Bytes 32 to 63 of the payload are all the room there is: anything longer is cut to its first
  // 32 bytes, anything shorter leaves zeros behind it.
  std::size_t n = std::min<std::size_t>(extra.size(), 32);
  std::copy_n(extra.begin(), n, payload.begin() + 32);
  return build_frame(CMD_STNC, payload);
}

Bytes build_device_info_request(bool legacy) { return device_info_frame(legacy); }

Result<Bytes> build_download_request(std::string_view dash_path) {
  if (!is_ascii(dash_path)) return Failure{FailureKind::encoding, "dash path is not ASCII"};
  Bytes extra(dash_path.begin(), dash_path.end());
  extra.push_back(0);  // lost when the path fills all 32 bytes, as the dash expects
  return build_stnc_request(SUBCMD_DOWNLOAD_FILE, extra);
}

Bytes build_format_memory_request() {
  static constexpr std::uint8_t confirm[] = {'y', 'e', 's', 0};
  return build_stnc_request(SUBCMD_FORMAT_MEMORY, confirm);
}

Bytes build_set_metadata_prep_request(std::uint32_t body_size) {
  Bytes payload(STNC_PAYLOAD_SIZE, 0);
  std::copy(SUBCMD_SET_METADATA_PREP.begin(), SUBCMD_SET_METADATA_PREP.end(),
            payload.begin() + 8);
  write_u32le(&payload[16], body_size);
  write_u32le(&payload[24], 1);
  return build_frame(CMD_STNC, payload);
}

Result<std::pair<Bytes, std::uint32_t>> build_set_metadata_request(
    const std::map<std::string, std::string>& metadata) {
  std::string body;
  // Walks the fixed key list, not the map: the order is always the same, a key missing from the
  // map is sent with an empty value, and map entries outside the list are ignored.
  for (const auto& key : EDITABLE_METADATA_KEYS) {
    auto it = metadata.find(std::string(key));
    const std::string value = it == metadata.end() ? std::string() : it->second;
    if (!is_ascii(value))
      return Failure{FailureKind::encoding, "value of " + std::string(key) + " is not ASCII"};
    body.append(key).append("=").append(value).append("|\n");
  }
  Bytes payload(4, 0);
  payload.insert(payload.end(), body.begin(), body.end());
  // The returned size counts the text only, not the four zero bytes before it or the frame around
  // it.
  return std::pair{build_frame(CMD_STCP, payload), static_cast<std::uint32_t>(body.size())};
}

// Built on the first call and shared afterwards, so the returned reference stays valid between
// calls.
const Bytes& HANDSHAKE_PACKET() {
  static const Bytes packet = [] {
    const std::uint8_t payload[] = {0x00, 0x00, 0x00, 0x00, 0x06, 0x08, 0x00, 0x00};
    return build_frame(CMD_STCP, payload);
  }();
  return packet;
}

const Bytes& DEVICE_INFO_PACKET_RS3() {
  static const Bytes packet = device_info_frame(false);
  return packet;
}

const Bytes& FILE_LISTING_PACKET() {
  static const Bytes packet = [] {
    Bytes payload(STNC_PAYLOAD_SIZE, 0);
    std::copy(SUBCMD_LIST_FILES.begin(), SUBCMD_LIST_FILES.end(), payload.begin() + 8);
    payload[24] = 0x41;  // listing flag; the dash reads only bit 0
    return build_frame(CMD_STNC, payload);
  }();
  return packet;
}

// One deadline covers all the reads together. Each read asks for a full buffer, so the result may
// hold more than min_bytes as well as less.
Bytes recv_all(platform::TcpStream& sock, std::size_t min_bytes, double window_s) {
  using platform::Clock;
  Bytes data;
  const auto deadline = Clock::now() + platform::from_seconds(window_s);
  std::uint8_t buffer[RECV_CHUNK];
  while (data.size() < min_bytes) {
    if (Clock::now() >= deadline) break;
    auto r = sock.recv_until(buffer, sizeof buffer, deadline);
    if (r.bytes == 0) break;  // end of stream, timeout, reset: the caller sees what arrived
    data.insert(data.end(), buffer, buffer + r.bytes);
  }
  return data;
}

namespace {

// Reads until `want` more bytes arrived or a read ends short; each read waits at most the
// idle limit and never past the deadline. The status of the read that ended short, or ok.
platform::IoStatus read_exact_into(ByteSource& source, Bytes& out, std::size_t want,
                                   const FrameLimits& limits) {
  std::uint8_t buffer[RECV_CHUNK];
  while (want > 0) {
    const auto now = platform::Clock::now();
    if (now >= limits.until) return platform::IoStatus::timeout;
    // Never asks for more than is missing, so the bytes of a following frame stay in the source.
    const std::size_t ask = std::min<std::size_t>(want, sizeof buffer);
    const auto read_until = std::min(limits.until, now + limits.idle);
    platform::IoResult r;
    do {
      r = source.read_some(buffer, ask, read_until);
      // The system's wait counts whole milliseconds and may wake just short of the deadline:
      // only a deadline that really passed ends the read, so the caller can tell which did.
    } while (r.bytes == 0 && r.status == platform::IoStatus::timeout &&
             platform::Clock::now() < read_until);
    // An empty read with status ok is reported as closed; that way ok from this function means
    // that everything wanted has arrived.
    if (r.bytes == 0) return r.status == platform::IoStatus::ok ? platform::IoStatus::closed
                                                                : r.status;
    const std::size_t got = std::min(r.bytes, ask);
    out.insert(out.end(), buffer, buffer + got);
    want -= got;
  }
  return platform::IoStatus::ok;
}

}  // namespace

FrameRead read_frame(ByteSource& source, const FrameLimits& limits) {
  FrameRead read;
  read.last = read_exact_into(source, read.bytes, FRAME_HEADER_SIZE, limits);
  if (read.bytes.size() < FRAME_HEADER_SIZE || read.bytes[0] != HEADER_MAGIC[0] ||
      read.bytes[1] != HEADER_MAGIC[1]) {
    read.end = FrameEnd::no_frame;
    return read;
  }
  read.announced = read_u32le(&read.bytes[6]);
  // Checked before the reserve, so a huge announced length costs no memory. The payload is left
  // unread in the source.
  if (read.announced > limits.max_payload) {
    read.end = FrameEnd::oversized;
    return read;
  }
  read.bytes.reserve(FRAME_HEADER_SIZE + read.announced + FRAME_FOOTER_SIZE);
  read.last = read_exact_into(source, read.bytes, read.announced + FRAME_FOOTER_SIZE, limits);
  read.end = read.last == platform::IoStatus::ok ? FrameEnd::whole : FrameEnd::cut;
  return read;
}

Bytes recv_one_frame(platform::TcpStream& sock, double timeout_s, std::size_t max_payload) {
  const auto window = platform::from_seconds(timeout_s);
  SocketSource source(sock);
  FrameRead read = read_frame(source, {window, platform::Clock::now() + window, max_payload});
  // A cut frame is still returned with the bytes that came, so a non-empty result need not be a
  // whole frame.
  if (read.end == FrameEnd::no_frame || read.end == FrameEnd::oversized) return {};
  return std::move(read.bytes);
}

namespace {

std::size_t find_magic(ByteView data, std::size_t from) {
  // Comparing i + 1 with the size keeps an empty input from wrapping below zero.
  for (std::size_t i = from; i + 1 < data.size(); ++i)
    if (data[i] == HEADER_MAGIC[0] && data[i + 1] == HEADER_MAGIC[1]) return i;
  return data.size();
}

bool contains_magic(ByteView data) { return find_magic(data, 0) < data.size(); }

}  // namespace

std::optional<int> parse_handshake_version(ByteView reply) {
  std::size_t first = find_magic(reply, 0);
  if (first >= reply.size()) return std::nullopt;
  std::size_t second = find_magic(reply, first + 2);
  // With two frames in the reply the second one counts, otherwise the first. The version is the
  // sixth payload byte, after a header that ends at offset 11: in a lone frame at 0 that is byte
  // 17.
  std::size_t start = second < reply.size() ? second : first;
  if (reply.size() - start < 18) return std::nullopt;
  return static_cast<int>(reply[start + 17]);
}

bool do_handshake(platform::TcpStream& sock, double timeout_s,
                  std::vector<std::optional<int>>* generation_out) {
  if (!sock.send_all(HANDSHAKE_PACKET(), platform::from_seconds(timeout_s)).ok()) return false;
  Bytes reply = recv_all(sock, 28, timeout_s);
  if (sock.last_status() == platform::IoStatus::error) return false;
  // No "<h" at all means no answer; "<h" without a full version frame still counts.
  if (!contains_magic(reply)) return false;
  // A short reply gets a second full window, so with the send the call can take up to three times
  // timeout_s.
  if (reply.size() < 28) {
    Bytes more = recv_all(sock, 16, timeout_s);
    if (sock.last_status() == platform::IoStatus::error) return false;
    reply.insert(reply.end(), more.begin(), more.end());
  }
  // Filled only on success, and with nullopt when the reply is too short to hold a version.
  if (generation_out) generation_out->push_back(parse_handshake_version(reply));
  return true;
}

}  // namespace zek
