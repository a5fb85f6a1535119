// tasklist output is another program's text: the reader must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/discovery/race_studio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto names = zek::tasklist_names(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)zek::rs3_in_process_list(names);
  return 0;
}
