/*
 * Walks the tagged records of a session file and finds the best lap in its summary.
 * for_each_uni_record() does the bounds checks and passes out views into the caller's data;
 * _walk_uni_records() copies them into a map, while parse_uni_best_lap() keeps one view and scans
 * its entries.
 */
#include "unigo/uni_records.h"

namespace zek::unigo {
namespace {

constexpr std::string_view kMagic = "UUni";
constexpr std::string_view kLapSummary = "RECRSMRY";

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Tenths of a millisecond to milliseconds, a tie going to the even neighbour.
int tenths_to_ms(std::uint32_t tenths) {
  std::uint32_t q = tenths / 10, r = tenths % 10;
  // 654325 stays at 65432, while 654335 goes up to 65434.
  if (r > 5 || (r == 5 && (q & 1u))) ++q;
  return static_cast<int>(q);
}

}  // namespace

void for_each_uni_record(ByteView data,
                         const std::function<void(std::string_view, ByteView)>& visit) {
  if (data.size() < UNI_RECORD_HEADER) return;
  if (std::string_view(reinterpret_cast<const char*>(data.data()), 4) != kMagic) return;
  std::size_t pos = 8;
  // pos never passes the end of the data, so the subtraction cannot wrap.
  while (data.size() - pos >= UNI_RECORD_HEADER) {
    const std::uint8_t* rec = data.data() + pos;
    for (std::size_t i = 0; i < 8; ++i)
      if (rec[i] < 32 || rec[i] > 126) return;  // not a record: the rest is unreadable
    std::size_t length = (std::size_t{rec[9]} << 16) | (std::size_t{rec[10]} << 8) | rec[11];
    std::size_t start = pos + UNI_RECORD_HEADER;
    std::size_t available = std::min(length, data.size() - start);
    // A record cut off by the end of the file is still visited, with the bytes that exist.
    visit(std::string_view(reinterpret_cast<const char*>(rec), 8), data.subspan(start, available));
    if (length > data.size() - start) return;  // the file ends inside this record
    pos = start + length;
  }
}

UniRecords _walk_uni_records(ByteView data) {
  UniRecords records;
  for_each_uni_record(data, [&](std::string_view tag, ByteView payload) {
    records[std::string(tag)] = Bytes(payload.begin(), payload.end());
  });
  return records;
}

UniBestLap parse_uni_best_lap(ByteView data) {
  ByteView summary;
  for_each_uni_record(data, [&](std::string_view tag, ByteView payload) {
    // A later summary replaces an earlier one.
    if (tag == kLapSummary) summary = payload;
  });
  UniBestLap result;
  std::optional<std::uint32_t> best;
  // The size test keeps the subtraction from wrapping; a last entry needs only its four time
  // bytes.
  for (std::size_t off = 0; summary.size() >= 4 && off <= summary.size() - 4; off += UNI_LAP_ENTRY) {
    std::uint32_t lap = be32(summary.data() + off);
    if (lap <= UNI_MIN_LAP || lap >= UNI_MAX_LAP) continue;
    ++result.lap_count;
    if (!best || lap < *best) best = lap;
  }
  if (best) result.best_lap_ms = tenths_to_ms(*best);
  return result;
}

}  // namespace zek::unigo
