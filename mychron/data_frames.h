#pragma once

// The data phase of a transfer, without the socket: which limits the next data frame is read
// under, and what a frame that came in gives (file bytes, or why the transfer ends). The
// download runs it against the dash; the fuzzer runs it against bytes in memory.

#include <cstdint>

#include "mychron/stcp.h"
#include "platform/bytes.h"

namespace zek {

struct TransferPace {
  double idle_s = 15.0;             // the longest silence inside a frame
  double grace_s = 30.0;            // no pace asked for before this
  double min_bytes_per_s = 8192.0;  // the least average pace after the grace
};

enum class DataVerdict {
  chunk,      // file bytes to keep
  lost,       // no frame came (end of stream, silence, no "<h")
  empty,      // a frame without file bytes
  oversized,  // a frame announcing more than a chunk and its offset field
  too_slow,   // the frame did not arrive in time for the least pace
};

struct DataStep {
  DataVerdict verdict = DataVerdict::lost;
  ByteView chunk;  // with `chunk`: the file bytes of the frame, at most the rest of the file
};

class DataFrameWalk {
 public:
  DataFrameWalk(std::int64_t total, const TransferPace& pace,
                platform::Deadline start = platform::Clock::now());

  bool done() const { return received_ >= total_; }
  std::int64_t received() const { return received_; }
  // The limits of the next frame's read: the idle limit, and the time by which its bytes keep
  // the least pace.
  FrameLimits next_limits();
  // Judges a frame read under next_limits(); a chunk counts as received. The chunk views
  // `read`'s bytes.
  DataStep accept(const FrameRead& read);

 private:
  std::int64_t total_;
  TransferPace pace_;
  platform::Deadline start_;
  std::int64_t received_ = 0;
  platform::Deadline until_{};
};

}  // namespace zek
