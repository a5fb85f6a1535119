// Any host on the network can send us a datagram on 5353.
#include <cstddef>
#include <cstdint>

#include "unigo/unigo_mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool unigo = zek::unigo::is_unigo_mdns_response(zek::ByteView(data, size));
  if (unigo && (size < 12 || !(data[2] & 0x80))) __builtin_trap();
  return 0;
}
