// The file list reply is the lap timer's JSON: any body must end in rows or a UnigoError.
#include <cstddef>
#include <cstdint>

#include "unigo/unigo_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zek::Bytes body(data, data + size);
  zek::unigo::UnigoDriver driver([&](const std::string&, double) {
    return std::make_unique<zek::unigo::BufferedHttpResponse>(200, body);
  });
  try {
    for (const auto& row : driver.list_session_rows("10.0.0.1"))
      if (row.at("device_type") != "unigo") __builtin_trap();
  } catch (const zek::unigo::UnigoError&) {
  }
  driver.probe("10.0.0.1");
  return 0;
}
