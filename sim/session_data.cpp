/*
 * Builds the bytes of a simulated session, compressed and plain, from a few shared blocks.
 * SessionData::build fills the wanted size with a head piece, cached sample or zero units and
 * stored padding, and lists the pieces in two layouts: the .xrz as sent and the .xrk it inflates
 * to. Reads then find the right piece by offset and copy from it. Because the cached units are
 * deflated once and their checksums are combined arithmetically, a large session costs little more
 * than a list of pointers. The layouts do not change after build returns, so threads can read one
 * session without a lock.
 */
#include "sim/session_data.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "sim/wire.h"

namespace zek::sim {
namespace {

using BytesPtr = std::shared_ptr<const Bytes>;

constexpr int kVariants = 8;
constexpr int kFramesPerUnit = 64;
constexpr std::size_t kSamplePayload = 1004;  // 1024-byte frames, 64 KiB per unit
constexpr std::size_t kStoredOverhead = 5;    // stored block header: type byte, LEN, NLEN
// The length field of a stored block has 16 bits.
constexpr std::size_t kMaxStored = 65535;
// Smallest gap padding can fill: a stored block header around a PAD frame with no payload, 5 + 20
// = 25 bytes.
constexpr std::size_t kMinPad = kStoredOverhead + wire::kHeaderSize + wire::kFooterSize;

constexpr wire::Tag kHdr{'H', 'D', 'R', 0};
constexpr wire::Tag kSmp{'S', 'M', 'P', 0};
constexpr wire::Tag kPad{'P', 'A', 'D', 0};

// Picks the sample unit for each position in build. It depends on its input alone, so the same
// seed gives the same session in another run.
std::uint64_t mix(std::uint64_t x) {  // splitmix64 finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Raw deflate of one piece, closed with a full flush: byte-aligned, no reference to any
// earlier data, so independently deflated pieces concatenate into one valid stream.
Bytes deflate_piece(ByteView input) {
  z_stream z{};
  // Negative window bits ask for raw deflate without zlib header or checksum, since build writes
  // one header and one checksum for the whole stream.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound is meant for a finished stream; the 16 spare bytes leave room for the flush
  // marker.
  Bytes out(deflateBound(&z, static_cast<uLong>(input.size())) + 16);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FULL_FLUSH);
  const std::size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  // Z_OK is the success value here, not Z_STREAM_END, because the piece is flushed and not
  // finished. Input left over would mean the output buffer was too small.
  if (rc != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate failed");
  out.resize(produced);
  return out;
}

std::uint32_t adler_of(const Bytes& b) {
  return static_cast<std::uint32_t>(adler32(1L, b.data(), static_cast<uInt>(b.size())));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Telemetry-like samples: slow waves plus a little noise, so the pieces deflate to a
// believable fraction of their size.
Bytes sample_unit(int variant) {
  Bytes unit;
  unit.reserve(kFramesPerUnit * (kSamplePayload + 20));
  std::uint64_t noise = mix(static_cast<std::uint64_t>(variant) + 77);
  for (int f = 0; f < kFramesPerUnit; ++f) {
    Bytes payload(kSamplePayload);
    // A counter in steps of 20 that runs on across the variants: frame 0 of variant 1 starts at 64
    // * 20 = 1280.
    wire::put_u32(payload, 0, static_cast<std::uint32_t>((variant * kFramesPerUnit + f) * 20));
    // Starts at 4 to keep the counter. The values are 16-bit little-endian and reach at most 9000
    // + 199 + 7 = 9206, so they fit.
    for (std::size_t i = 4; i + 1 < kSamplePayload; i += 2) {
      noise = noise * 6364136223846793005ull + 1442695040888963407ull;
      const int channel = static_cast<int>((i / 2) % 10);
      const int value = 1000 * channel + ((f * 37 + static_cast<int>(i) * (variant + 1)) % 200) +
                        static_cast<int>((noise >> 60) & 0x7);
      payload[i] = static_cast<std::uint8_t>(value & 0xFF);
      payload[i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    }
    append(unit, wire::frame(kSmp, payload));
  }
  return unit;
}

// One cached unit in both forms, with the Adler-32 of its raw bytes for adler32_combine. The
// default of 1 is the checksum of no data.
struct Variant {
  BytesPtr raw;
  BytesPtr deflated;
  std::uint32_t adler = 1;
};

const std::array<Variant, kVariants>& variants() {
  static std::array<Variant, kVariants> table;
  static std::once_flag once;
  // Sessions can be built on several threads at once; the first caller fills the table and the
  // others wait for it.
  std::call_once(once, [] {
    for (int v = 0; v < kVariants; ++v) {
      auto raw = std::make_shared<const Bytes>(sample_unit(v));
      table[static_cast<std::size_t>(v)] =
          Variant{raw, std::make_shared<const Bytes>(deflate_piece(*raw)), adler_of(*raw)};
    }
  });
  return table;
}

// One MiB of zeros deflated: about a thousandth of its size, the ratio of a zip bomb.
const Variant& zero_unit() {
  static const Variant unit = [] {
    auto raw = std::make_shared<const Bytes>(Bytes(1u << 20, 0));
    return Variant{raw, std::make_shared<const Bytes>(deflate_piece(*raw)), adler_of(*raw)};
  }();
  return unit;
}

// The records at the start of a session: an HDR frame with key=value lines, then a VTY frame with
// the venue type. The seed is among the lines, so sessions that differ in nothing else still
// differ in content.
Bytes head_records(const SessionSpec& s) {
  std::string info = "name=" + s.name + "\ndate=" + s.date + "\nhour=" + s.hour +
                     "\ntrack=" + s.track + "\ndriver=" + s.driver + "\nvehicle=" + s.vehicle +
                     "\nchampionship=" + s.championship + "\ndevice=" + s.device +
                     "\nlaps=" + std::to_string(s.laps) + "\nbest=" + std::to_string(s.best_ms) +
                     "\nseed=" + std::to_string(s.seed) + "\n";
  Bytes out = wire::frame(kHdr, to_bytes(info));
  append(out, wire::frame(wire::kVty, to_bytes(s.venue_type)));
  return out;
}

// A PAD frame of exactly `frame_size` bytes (at least 20).
Bytes pad_frame(std::size_t frame_size, std::uint64_t seed) {
  // A frame_size below header plus footer would wrap around in this unsigned subtraction; kMinPad
  // in build prevents that.
  Bytes payload(frame_size - wire::kHeaderSize - wire::kFooterSize);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>('a' + (i + seed) % 26);
  return wire::frame(kPad, payload);
}

// The header of an uncompressed deflate block: final flag, then length and its complement, low
// byte first. For length 1000 (0x03E8) that is 00 E8 03 17 FC. It must start on a byte boundary,
// which the full flush of the deflated pieces provides.
Bytes stored_block_header(std::size_t length, bool final_block) {
  const auto len = static_cast<std::uint16_t>(length);
  const auto nlen = static_cast<std::uint16_t>(~len);
  return Bytes{static_cast<std::uint8_t>(final_block ? 1 : 0),
               static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8),
               static_cast<std::uint8_t>(nlen & 0xFF), static_cast<std::uint8_t>(nlen >> 8)};
}

}  // namespace

void SessionData::Layout::add(std::shared_ptr<const Bytes> data) {
  // Empty pieces are left out so that offsets strictly increase and an offset belongs to exactly
  // one piece.
  if (!data || data->empty()) return;
  pieces.push_back(Piece{size, data});
  size += data->size();
}

std::size_t SessionData::Layout::read(std::uint64_t offset, std::uint8_t* out,
                                      std::size_t n) const {
  if (offset >= size || n == 0) return 0;
  // Finds the first piece that starts after offset; the one before it holds the byte. Since the
  // first piece starts at 0 and offset lies below size, stepping back stays inside the list.
  auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                             [](std::uint64_t off, const Piece& p) { return off < p.offset; });
  --it;  // the piece that holds offset
  std::size_t copied = 0;
  while (copied < n && it != pieces.end()) {
    // Nonzero for the first piece at most: with pieces at 0 and 2, offset 50 gives 48 in the
    // second, and later pieces are read from their start.
    const std::uint64_t within = offset + copied - it->offset;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(n - copied, it->data->size() - within));
    std::memcpy(out + copied, it->data->data() + within, take);
    copied += take;
    ++it;
  }
  return copied;
}

std::shared_ptr<const SessionData> SessionData::build(const SessionSpec& spec) {
  auto d = std::shared_ptr<SessionData>(new SessionData());
  d->spec_ = spec;
  const auto& table = variants();
  const bool has_end = spec.stream != StreamKind::truncated;
  const bool corrupt = spec.stream == StreamKind::corrupt;
  const bool bomb = spec.stream == StreamKind::bomb;
  auto unit = [&](int v) -> const Variant& {
    return v < 0 ? zero_unit() : table[static_cast<std::size_t>(v)];
  };

  auto head_raw = std::make_shared<const Bytes>(head_records(spec));
  auto head_z = std::make_shared<const Bytes>(deflate_piece(*head_raw));
  // Bytes the stream needs whatever its size: zlib header, head piece, the damaged block if
  // corrupt, and the end block with its checksum unless truncated. If the wish is smaller than
  // this, the file is this size.
  const std::uint64_t fixed =
      2 + head_z->size() + (corrupt ? kStoredOverhead : 0) + (has_end ? kStoredOverhead + 4 : 0);
  const std::uint64_t room = spec.size > fixed ? spec.size - fixed : 0;

  // As many sample units as fit, then stored PAD frames to land on the exact size.
  std::vector<int> units;
  std::uint64_t used = 0;
  for (std::uint64_t i = 0;; ++i) {
    const int v = bomb ? -1 : static_cast<int>(mix(spec.seed * 1000003ull + i) % kVariants);
    const std::uint64_t next = unit(v).deflated->size();
    // Stops at the first unit that does not fit, without trying a smaller one; the padding takes
    // up the difference.
    if (used + next > room) break;
    units.push_back(v);
    used += next;
  }
  std::uint64_t rest = room - used;
  // A gap of 1 to 24 bytes is too small for a PAD block, so the last unit is given back and its
  // space padded as well. With no unit to give back, the next step rounds the gap up to 25.
  if (rest > 0 && rest < kMinPad && !units.empty()) {
    rest += unit(units.back()).deflated->size();
    units.pop_back();
  }
  if (rest > 0 && rest < kMinPad) rest = kMinPad;  // below the smallest stream we can make

  std::vector<BytesPtr> pads;
  for (std::uint64_t left = rest; left > 0;) {
    std::uint64_t block = std::min<std::uint64_t>(left, kStoredOverhead + kMaxStored);
    // Keeps the next block from being left a gap it cannot fill. With 65550 left, a full block of
    // 65540 would leave 10, so this one shrinks to 65525 and leaves 25.
    if (left - block > 0 && left - block < kMinPad) block = left - kMinPad;
    pads.push_back(std::make_shared<const Bytes>(
        pad_frame(static_cast<std::size_t>(block - kStoredOverhead), spec.seed + pads.size())));
    left -= block;
  }

  std::uint32_t adler = adler_of(*head_raw);
  d->xrz_.add(std::make_shared<const Bytes>(Bytes{0x78, 0x9C}));
  d->xrz_.add(head_z);
  d->xrk_.add(head_raw);
  // The loop below runs once past the last unit, so the damaged block is placed even when there
  // are no units. With five units it goes before the third.
  const std::size_t damage_at = units.size() / 2;
  for (std::size_t i = 0; i <= units.size(); ++i) {
    if (corrupt && i == damage_at) {
      // An empty stored block whose length check does not hold: inflate stops right here.
      Bytes bad = stored_block_header(0, false);
      // Byte 3 is the low half of the complement, so FF becomes FE and no longer matches length 0.
      // The block goes into the .xrz alone.
      bad[3] ^= 0x01;
      d->xrz_.add(std::make_shared<const Bytes>(bad));
    }
    if (i == units.size()) break;
    const Variant& v = unit(units[i]);
    d->xrz_.add(v.deflated);
    d->xrk_.add(v.raw);
    // Extends the checksum from the unit's own checksum and length, without reading its bytes
    // again.
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, v.adler, static_cast<z_off_t>(v.raw->size())));
  }
  for (const auto& pad : pads) {
    // The block header belongs to the .xrz alone; the frame behind it is the same shared bytes in
    // both layouts.
    d->xrz_.add(std::make_shared<const Bytes>(stored_block_header(pad->size(), false)));
    d->xrz_.add(pad);
    d->xrk_.add(pad);
    adler = static_cast<std::uint32_t>(
        adler32_combine(adler, adler_of(*pad), static_cast<z_off_t>(pad->size())));
  }
  if (has_end) {
    Bytes end = stored_block_header(0, true);
    // zlib stores the Adler-32 of the uncompressed data with the highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
      end.push_back(static_cast<std::uint8_t>((adler >> shift) & 0xFF));
    d->xrz_.add(std::make_shared<const Bytes>(std::move(end)));
  }
  return d;
}

std::size_t SessionData::read_xrz(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  return xrz_.read(offset, out, n);
}

std::size_t SessionData::read_xrk(std::uint64_t offset, std::uint8_t* out, std::size_t n) const {
  return xrk_.read(offset, out, n);
}

Bytes SessionData::xrz_bytes() const {
  Bytes out(static_cast<std::size_t>(xrz_.size));
  xrz_.read(0, out.data(), out.size());
  return out;
}

Bytes SessionData::xrk_bytes() const {
  Bytes out(static_cast<std::size_t>(xrk_.size));
  xrk_.read(0, out.data(), out.size());
  return out;
}

Bytes session_xrz_bytes(const SessionSpec& spec) { return SessionData::build(spec)->xrz_bytes(); }
Bytes session_xrk_bytes(const SessionSpec& spec) { return SessionData::build(spec)->xrk_bytes(); }

}  // namespace zek::sim
