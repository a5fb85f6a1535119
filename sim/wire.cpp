/*
 * Builds the frames of the simulated protocol and interprets those a client sends. A frame is a
 * header carrying the payload length, the payload, and a footer carrying its checksum, with
 * numbers stored low byte first. On the reading side, classify() names a request from its tag and
 * payload, and download_path() then extracts the path from a download. Neither looks at the length
 * or checksum, since a Frame holds only tag and payload. The functions share no state.
 */
#include "sim/wire.h"

#include <algorithm>

namespace zek::sim::wire {

// Adds up the bytes and keeps the low 16 bits. The handshake request's payload sums to 6 + 8 = 14,
// so its footer carries 0E 00.
std::uint16_t checksum(ByteView payload) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : payload) sum += b;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

// Overwrites four existing bytes and never grows the buffer, so out must already reach offset + 4.
// The value 65472 is stored as C0 FF 00 00.
void put_u32(Bytes& out, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(ByteView data, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
  return v;
}

Bytes header(const Tag& tag, std::uint32_t payload_length) {
  Bytes h{'<', 'h', tag[0], tag[1], tag[2], tag[3], 0, 0, 0, 0, 0x00, '>'};
  put_u32(h, 6, payload_length);
  return h;
}

Bytes footer(const Tag& tag, ByteView payload) {
  const std::uint16_t sum = checksum(payload);
  return Bytes{'<',
               tag[0],
               tag[1],
               tag[2],
               tag[3],
               static_cast<std::uint8_t>(sum & 0xFF),
               static_cast<std::uint8_t>(sum >> 8),
               '>'};
}

Bytes frame(const Tag& tag, ByteView payload, std::optional<std::uint32_t> length_field) {
  Bytes out = header(tag, length_field.value_or(static_cast<std::uint32_t>(payload.size())));
  // The real payload is copied whole even when the header announces another length, so a reader
  // that trusts a false length looks for the footer in the wrong place.
  out.insert(out.end(), payload.begin(), payload.end());
  Bytes f = footer(tag, payload);
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

Bytes handshake_request() {
  const Bytes payload{0, 0, 0, 0, 0x06, 0x08, 0, 0};
  return frame(kStcp, payload);
}

// Announces the 8 payload bytes that handshake_version() supplies, so the two must be sent in this
// order to form one complete frame. With generation 8 they equal handshake_request() byte for
// byte.
Bytes handshake_echo() { return header(kStcp, 8); }

Bytes handshake_version(std::uint8_t generation) {
  const Bytes payload{0, 0, 0, 0, 0x06, generation, 0, 0};
  Bytes out = payload;
  Bytes f = footer(kStcp, payload);
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

// Bytes 20..23 stay zero, so classify() reads a device-info payload built here as device_info_rs3,
// whatever word16 holds.
Bytes stnc_payload(const SubCommand& sub, std::uint32_t word16, std::uint32_t word24) {
  Bytes p(kStncPayload, 0);
  std::copy(sub.begin(), sub.end(), p.begin() + 8);
  put_u32(p, 16, word16);
  put_u32(p, 24, word24);
  return p;
}

const char* to_string(RequestKind kind) {
  switch (kind) {
    case RequestKind::handshake: return "handshake";
    case RequestKind::device_info_legacy: return "device_info_legacy";
    case RequestKind::device_info_rs3: return "device_info_rs3";
    case RequestKind::listing: return "listing";
    case RequestKind::ack: return "ack";
    case RequestKind::download: return "download";
    case RequestKind::format: return "format";
    case RequestKind::metadata_prep: return "metadata_prep";
    case RequestKind::metadata_edit: return "metadata_edit";
    case RequestKind::unknown: return "unknown";
  }
  return "unknown";
}

namespace {
bool sub_is(const Bytes& payload, const SubCommand& sub) {
  // The size test comes first because the comparison reads bytes 8..11.
  return payload.size() >= 12 && std::equal(sub.begin(), sub.end(), payload.begin() + 8);
}
}  // namespace

RequestKind classify(const Frame& f) {
  const Bytes& p = f.payload;
  if (f.tag == kStcp) {
    // Must precede the size > 4 test, which would otherwise take a handshake for a metadata edit.
    // An 8-byte payload with another value at byte 4 does count as an edit.
    if (p.size() == 8 && p[4] == 0x06) return RequestKind::handshake;
    if (p.size() == 4) return RequestKind::ack;
    if (p.size() > 4) return RequestKind::metadata_edit;
    return RequestKind::unknown;
  }
  // The exact size check also keeps the read at offset 20 below within the payload.
  if (f.tag != kStnc || p.size() != kStncPayload) return RequestKind::unknown;
  if (sub_is(p, kSubDeviceInfo)) {
    // The two layouts differ only in where the 0x40 size word sits.
    if (get_u32(p, 20) == 0x40) return RequestKind::device_info_legacy;
    return RequestKind::device_info_rs3;
  }
  if (sub_is(p, kSubList)) return RequestKind::listing;
  if (sub_is(p, kSubDownload)) return RequestKind::download;
  if (sub_is(p, kSubFormat)) return RequestKind::format;
  if (sub_is(p, kSubMetadataPrep)) return RequestKind::metadata_prep;
  return RequestKind::unknown;
}

// Checks only the size, so the caller must already know that this is a download. A short payload
// gives an empty, unterminated path. A path of 31 characters still leaves room for its zero byte;
// with none found, all 32 bytes are taken.
RequestedPath download_path(const Frame& f) {
  RequestedPath out;
  if (f.payload.size() < kStncPayload) return out;
  auto begin = f.payload.begin() + 32;
  auto end = f.payload.begin() + 64;
  auto zero = std::find(begin, end, std::uint8_t{0});
  out.terminated = zero != end;
  out.path.assign(begin, zero);
  return out;
}

}  // namespace zek::sim::wire
