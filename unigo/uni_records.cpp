/*
 * Walks a file made of tagged, length-prefixed records and derives lap times from the payload of
 * its lap summary record. In-memory data goes through for_each_uni_record, while files on disk
 * take a seeking walk with the same stopping rules that loads just the summary payload. Both
 * routes pass that payload to for_each_valid_lap, so the range filter and rounding agree. When a
 * tag occurs more than once, the last record wins. Unreadable or foreign input gives empty
 * results, not an error.
 */
#include "unigo/uni_records.h"

#include <fstream>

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
  // 25 gives q = 2, r = 5 and stays 2, as q is even; 35 gives q = 3 and becomes 4. The largest
  // 32-bit input yields about 429 million, so the cast to int cannot overflow.
  std::uint32_t q = tenths / 10, r = tenths % 10;
  if (r > 5 || (r == 5 && (q & 1u))) ++q;
  return static_cast<int>(q);
}

}  // namespace

// The views given to `visit` point into `data`, so a visitor that keeps one must not outlive that
// buffer.
void for_each_uni_record(ByteView data,
                         const std::function<void(std::string_view, ByteView)>& visit) {
  if (data.size() < UNI_RECORD_HEADER) return;
  if (std::string_view(reinterpret_cast<const char*>(data.data()), 4) != kMagic) return;
  std::size_t pos = 8;
  // pos never passes data.size(), which keeps this unsigned subtraction from wrapping: the size
  // check above covers the start, and the length check below covers each advance.
  while (data.size() - pos >= UNI_RECORD_HEADER) {
    const std::uint8_t* rec = data.data() + pos;
    for (std::size_t i = 0; i < 8; ++i)
      if (rec[i] < 32 || rec[i] > 126) return;  // not a record: the rest is unreadable
    // Big-endian, 24 bits: bytes 01 02 03 give 65536 + 512 + 3 = 66051.
    std::size_t length = (std::size_t{rec[9]} << 16) | (std::size_t{rec[10]} << 8) | rec[11];
    std::size_t start = pos + UNI_RECORD_HEADER;
    // A record cut off by the end of the data is still visited, with the bytes that are there.
    std::size_t available = std::min(length, data.size() - start);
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

namespace {

// The valid laps of a lap summary's payload, in tenths of a millisecond, in order; the
// visitor returns false to stop.
template <typename Visit>
void for_each_valid_lap(ByteView summary, Visit&& visit) {
  // The size test comes first because size() - 4 would wrap on a shorter payload. An entry needs
  // only its first four bytes present to count.
  for (std::size_t off = 0; summary.size() >= 4 && off <= summary.size() - 4; off += UNI_LAP_ENTRY) {
    std::uint32_t lap = be32(summary.data() + off);
    // Both bounds are exclusive; a rejected entry is skipped and the scan goes on.
    if (lap <= UNI_MIN_LAP || lap >= UNI_MAX_LAP) continue;
    if (!visit(lap)) return;
  }
}

// Best lap and count from a lap summary's payload.
UniBestLap best_lap_of_summary(ByteView summary) {
  UniBestLap result;
  std::optional<std::uint32_t> best;
  for_each_valid_lap(summary, [&](std::uint32_t lap) {
    ++result.lap_count;
    // Compared in tenths and rounded once at the end, so rounding cannot blur which lap is faster.
    if (!best || lap < *best) best = lap;
    return true;
  });
  if (best) result.best_lap_ms = tenths_to_ms(*best);
  return result;
}

}  // namespace

UniBestLap parse_uni_best_lap(ByteView data) {
  ByteView summary;
  for_each_uni_record(data, [&](std::string_view tag, ByteView payload) {
    if (tag == kLapSummary) summary = payload;
  });
  return best_lap_of_summary(summary);
}

namespace {

// The lap summary's payload of a file on disk, by the walk of for_each_uni_record: headers are
// read, payloads skipped. Absent when the file cannot be read or has no summary.
std::optional<Bytes> read_lap_summary_file(const std::filesystem::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return {};
    const auto size = static_cast<std::uint64_t>(end);
    std::uint8_t rec[UNI_RECORD_HEADER];
    auto read_at = [&](std::uint64_t at, std::uint8_t* to, std::size_t n) {
      in.seekg(static_cast<std::streamoff>(at));
      in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
      // A short read counts as failure, and callers give up at once, so the stream's error state
      // needs no clearing.
      return static_cast<std::size_t>(in.gcount()) == n;
    };
    if (size < UNI_RECORD_HEADER || !read_at(0, rec, 4) ||
        std::string_view(reinterpret_cast<const char*>(rec), 4) != kMagic)
      return {};
    std::optional<std::pair<std::uint64_t, std::size_t>> summary;  // (offset, length)
    std::uint64_t pos = 8;
    while (size - pos >= UNI_RECORD_HEADER) {
      if (!read_at(pos, rec, UNI_RECORD_HEADER)) return {};
      bool printable = true;
      for (std::size_t i = 0; i < 8; ++i) printable = printable && rec[i] >= 32 && rec[i] <= 126;
      // Ends the walk but keeps a summary found earlier, whereas a failed read discards it.
      if (!printable) break;
      const std::uint64_t length = (std::uint64_t{rec[9]} << 16) | (std::uint64_t{rec[10]} << 8) | rec[11];
      const std::uint64_t start = pos + UNI_RECORD_HEADER;
      if (std::string_view(reinterpret_cast<const char*>(rec), 8) == kLapSummary)
        summary.emplace(start, static_cast<std::size_t>(std::min(length, size - start)));
      if (length > size - start) break;
      pos = start + length;
    }
    if (!summary) return std::nullopt;
    Bytes payload(summary->second);
    // An empty summary is returned as present and simply holds no laps.
    if (!payload.empty() && !read_at(summary->first, payload.data(), payload.size()))
      return std::nullopt;
    return payload;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

UniBestLap parse_uni_best_lap_file(const std::filesystem::path& path) {
  const auto payload = read_lap_summary_file(path);
  return payload ? best_lap_of_summary(*payload) : UniBestLap{};
}

std::vector<int> parse_uni_lap_times_file(const std::filesystem::path& path,
                                          std::size_t max_laps) {
  std::vector<int> laps;
  const auto payload = read_lap_summary_file(path);
  if (!payload) return laps;
  for_each_valid_lap(*payload, [&](std::uint32_t lap) {
    // Tested before adding, so max_laps = 0 gives an empty list.
    if (laps.size() >= max_laps) return false;
    laps.push_back(tenths_to_ms(lap));
    return true;
  });
  return laps;
}

}  // namespace zek::unigo
