#include "mychron/data_frames.h"

#include <algorithm>
#include <chrono>

namespace zek {

DataFrameWalk::DataFrameWalk(std::int64_t total, const TransferPace& pace,
                             platform::Deadline start)
    : total_(total), pace_(pace), start_(start) {}

FrameLimits DataFrameWalk::next_limits() {
  const std::int64_t expected = std::min<std::int64_t>(CHUNK_SIZE, total_ - received_);
  const double due_s =
      pace_.grace_s + static_cast<double>(received_ + std::max<std::int64_t>(expected, 0)) /
                          std::max(pace_.min_bytes_per_s, 1.0);
  FrameLimits limits;
  limits.idle = platform::from_seconds(pace_.idle_s);
  limits.until = start_ + std::chrono::duration_cast<platform::Clock::duration>(
                              std::chrono::duration<double>(due_s));
  limits.max_payload = DATA_FRAME_MAX_PAYLOAD;
  until_ = limits.until;
  return limits;
}

DataStep DataFrameWalk::accept(const FrameRead& read) {
  if (read.end == FrameEnd::oversized) return {DataVerdict::oversized, {}};
  // A frame the pace deadline cut would be asked for again by the acknowledgement, and a
  // dripping peer would go on for ever: the transfer ends here.
  if (read.end != FrameEnd::whole && platform::Clock::now() >= until_)
    return {DataVerdict::too_slow, {}};
  if (read.end == FrameEnd::no_frame) return {DataVerdict::lost, {}};
  // After the header, a 4-byte field we do not need, then the file bytes. A short frame
  // (silence) gives what arrived; the acknowledgement then asks for the rest.
  const std::uint32_t n = read.announced;
  const std::int64_t in_frame = n >= 4 ? std::int64_t{n} - 4 : 0;
  const std::int64_t arrived =
      read.bytes.size() > 16 ? static_cast<std::int64_t>(read.bytes.size()) - 16 : 0;
  const std::int64_t expected = std::min<std::int64_t>(CHUNK_SIZE, total_ - received_);
  const std::int64_t take = std::min({in_frame, expected, arrived});
  if (take <= 0) return {DataVerdict::empty, {}};
  received_ += take;
  return {DataVerdict::chunk, ByteView(read.bytes.data() + 16, static_cast<std::size_t>(take))};
}

}  // namespace zek
