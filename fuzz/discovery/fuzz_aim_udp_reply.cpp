// Feeds arbitrary datagrams to the discovery reply parser; every accepted reply must yield
// valid UTF-8 texts and a well-formed MAC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/discovery/aim_udp.h"

namespace {

// Checks the shape only: a known lead byte followed by the right number of continuation bytes.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0) n = 1;
      else if ((c & 0xF0) == 0xE0) n = 2;
      else if ((c & 0xF8) == 0xF0) n = 3;
      else return false;
    }
    // n is the number of continuation bytes, so a cut-off character fails before s[i + k] is read:
    // 0xC3 as the last of 5 bytes has i=4, n=1, and 5 >= 5.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = zek::parse_aim_udp_response(zek::ByteView(data, size));
  if (!r) return 0;
  if (size < zek::AIM_DISCOVERY_RESPONSE_LEN) std::abort();
  // 17 characters are six two-digit groups and five separators.
  if (r->mac.size() != 17 || r->device_name != r->driver_name) std::abort();
  if (!valid_utf8(r->device_name) || !valid_utf8(r->full_id)) std::abort();
  // Limits are in UTF-8 bytes, three per character: 180 and 96.
  if (r->device_name.size() > 60 * 3 || r->full_id.size() > 32 * 3) std::abort();
  return 0;
}
