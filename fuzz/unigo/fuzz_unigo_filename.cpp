// Session file names come from the lap timer's file list: the grammar must take any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "unigo/unigo_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  auto row = zek::unigo::parse_unigo_filename(name);
  if (row.size() != 5) __builtin_trap();
  if (!row["date"].empty() && row["date"].size() != 10) __builtin_trap();
  if (!row["hour"].empty() && row["hour"].size() != 5) __builtin_trap();
  auto half = size / 2;
  zek::unigo::is_placeholder_name(name.substr(0, half), name.substr(half));
  zek::unigo::is_placeholder_name(name);
  zek::unigo::first_driver_in_rows({row});
  return 0;
}
