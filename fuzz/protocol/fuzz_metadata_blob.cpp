/*
 * Runs the metadata blob parser on arbitrary bytes and traps on a key that is not editable; an
 * empty result passes.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/protocol/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = zek::parse_metadata_blob(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [k, v] : m)
    if (!zek::is_editable_metadata_key(k)) __builtin_trap();
  return 0;
}
