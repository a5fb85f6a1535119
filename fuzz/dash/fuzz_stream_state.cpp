// A downloaded session is judged complete, cut off or damaged before it is kept: the
// classifier must give the same verdict however the bytes are split, and never crash.
#include <cstddef>
#include <cstdint>
#include <algorithm>

#include "mychron/xrk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zek;
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 97;
  const ByteView stream(data + 1, size - 1);

  ZlibStreamChecker whole;
  whole.feed(stream);
  ZlibStreamChecker split;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    split.feed(stream.subspan(at, std::min(piece, stream.size() - at)));
  if (whole.state() != split.state()) __builtin_trap();

  std::size_t produced = 0;
  StreamInflater inflater;
  inflater.feed(stream, [&](ByteView out) { produced += out.size(); });
  const bool complete = whole.state() == StreamState::ok;
  if (complete != (inflater.status() == StreamInflater::Status::end)) __builtin_trap();
  return 0;
}
