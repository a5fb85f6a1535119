// The data phase of a transfer walked over fuzzed bytes in memory, split into reads of a
// fuzzed size: whatever a dash sends, no frame is read past its cap, no chunk is larger than
// a chunk or the rest of the file, and the bytes received never pass the listed size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mychron/data_frames.h"

namespace {

class MemorySource final : public zek::ByteSource {
 public:
  MemorySource(zek::ByteView data, std::size_t piece) : data_(data), piece_(piece) {}
  zek::platform::IoResult read_some(std::uint8_t* out, std::size_t n,
                                    zek::platform::Deadline) override {
    if (at_ >= data_.size()) return {0, zek::platform::IoStatus::closed, 0};
    const std::size_t k = std::min({n, piece_, data_.size() - at_});
    std::memcpy(out, data_.data() + at_, k);
    at_ += k;
    return {k, zek::platform::IoStatus::ok, 0};
  }

 private:
  zek::ByteView data_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek;
  if (size < 4) return 0;
  // The listed size (up to 16 MiB) and how the stream is cut into reads.
  const std::int64_t total = data[0] | (data[1] << 8) | (data[2] << 16);
  const std::size_t piece = 1 + static_cast<std::size_t>(data[3]) * 300;
  MemorySource source(ByteView(data + 4, size - 4), piece);
  DataFrameWalk walk(total, TransferPace{});
  std::int64_t kept = 0;
  while (!walk.done()) {
    const FrameLimits limits = walk.next_limits();
    const FrameRead read = read_frame(source, limits);
    if (read.bytes.size() > FRAME_HEADER_SIZE + limits.max_payload + FRAME_FOOTER_SIZE)
      __builtin_trap();
    const std::int64_t before = walk.received();
    const DataStep step = walk.accept(read);
    if (step.verdict != DataVerdict::chunk) break;
    if (step.chunk.empty() || step.chunk.size() > CHUNK_SIZE) __builtin_trap();
    if (step.chunk.data() < read.bytes.data() ||
        step.chunk.data() + step.chunk.size() > read.bytes.data() + read.bytes.size())
      __builtin_trap();
    if (walk.received() != before + static_cast<std::int64_t>(step.chunk.size())) __builtin_trap();
    kept += static_cast<std::int64_t>(step.chunk.size());
  }
  if (kept != walk.received() || walk.received() > std::max<std::int64_t>(total, 0))
    __builtin_trap();
  return 0;
}
