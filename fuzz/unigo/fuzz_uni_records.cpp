// .uni files come from the lap timer: the record walk and the lap summary must take any bytes.
#include <cstddef>
#include <cstdint>

#include "unigo/uni_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zek::ByteView bytes(data, size);
  auto records = zek::unigo::_walk_uni_records(bytes);
  auto best = zek::unigo::parse_uni_best_lap(bytes);
  if (best.best_lap_ms && (*best.best_lap_ms < 20000 || *best.best_lap_ms > 120000)) __builtin_trap();
  if ((best.lap_count == 0) != !best.best_lap_ms) __builtin_trap();
  for (const auto& [tag, payload] : records)
    if (tag.size() != 8 || payload.size() > size) __builtin_trap();
  return 0;
}
