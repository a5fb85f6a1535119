/*
 * Traps if a handshake version parsed from arbitrary bytes falls outside 0 to 255.
 */
#include <cstddef>
#include <cstdint>

#include "mychron/stcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = zek::parse_handshake_version(zek::ByteView(data, size));
  if (v && (*v < 0 || *v > 255)) __builtin_trap();
  return 0;
}
