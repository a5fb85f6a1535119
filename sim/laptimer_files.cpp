// Session files of the simulated lap timer: names in the unit's grammar and .uni bytes.
// The layout is written here from the unit's file format on purpose, not shared with the
// driver, so a misreading in the driver shows up as a failing test instead of being copied.

#include <algorithm>

#include "sim/laptimer.h"

namespace zek::sim {
namespace {

constexpr std::size_t kRecordHeader = 12;         // tag 8, version 1, length 3
constexpr std::size_t kMaxPayload = 0xFFFFFF;     // 24-bit length field
constexpr std::size_t kLapEntry = 128;            // one lap-summary entry

void put_be32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_record(Bytes& out, std::string_view tag, const Bytes& payload) {
  out.insert(out.end(), tag.begin(), tag.end());
  out.push_back(0x01);  // record version
  auto n = payload.size();
  out.push_back(static_cast<std::uint8_t>(n >> 16));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Records of GPS-like noise adding up to at least `bytes` (headers included).
void put_filler(Bytes& out, std::size_t bytes, std::uint8_t seed) {
  while (bytes > 0) {
    std::size_t payload = bytes > kRecordHeader ? std::min(bytes - kRecordHeader, kMaxPayload) : 0;
    Bytes data(payload);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : data) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    put_record(out, "GPSTRACK", data);
    bytes -= std::min(bytes, payload + kRecordHeader);
  }
}

}  // namespace

std::string make_unigo_filename(const UnigoNameParts& parts) {
  std::string name = parts.date + "_" + parts.time + "_";
  if (!parts.counter.empty()) name += parts.counter + "_";
  name += parts.track + "_" + parts.driver;
  if (!parts.championship.empty()) name += "_" + parts.championship;
  if (parts.trailing_underscore) name += "_";
  return name + ".uni";
}

Bytes make_uni_file(const std::vector<std::uint32_t>& laps_tenths_ms, std::size_t filler_before,
                    std::size_t filler_after) {
  Bytes out = {'U', 'U', 'n', 'i', 0x00, 0x02, 0x00, 0x01};

  Bytes info;
  for (char c : std::string_view("unigo-one sim")) info.push_back(static_cast<std::uint8_t>(c));
  put_record(out, "DEVINFO_", info);
  put_filler(out, filler_before, 1);

  Bytes summary;
  summary.reserve(laps_tenths_ms.size() * kLapEntry);
  for (std::size_t i = 0; i < laps_tenths_ms.size(); ++i) {
    put_be32(summary, laps_tenths_ms[i]);
    put_be32(summary, static_cast<std::uint32_t>(i + 1));  // lap number
    summary.resize(summary.size() + kLapEntry - 8, 0);
  }
  put_record(out, "RECRSMRY", summary);
  put_filler(out, filler_after, 2);
  return out;
}

SimLapTimerFile make_lap_timer_session(const UnigoNameParts& parts,
                                       const std::vector<std::uint32_t>& laps_tenths_ms) {
  return SimLapTimerFile{make_unigo_filename(parts), make_uni_file(laps_tenths_ms), std::nullopt};
}

}  // namespace zek::sim
