#include "engine/discovery/aim_udp.h"

#include <vector>

namespace zek {
namespace {

// Reply layout (little-endian): length @0, address @8, Device Name @20 (60 bytes),
// MAC @96 (6 bytes), identity text @148 (32 bytes). Everything else is not ours to read.
constexpr std::size_t kAddress = 8;
constexpr std::size_t kName = 20, kNameWidth = 60;
constexpr std::size_t kMac = 96, kMacWidth = 6;
constexpr std::size_t kIdentity = 148, kIdentityWidth = 32;

// The text up to the first zero byte within the field, as UTF-8 with invalid sequences
// replaced by U+FFFD so that nothing downstream ever sees malformed text.
std::string zero_terminated_utf8(ByteView field) {
  std::size_t end = 0;
  while (end < field.size() && field[end] != 0) ++end;
  std::string out;
  std::size_t i = 0;
  auto bad = [&] { out += "\xEF\xBF\xBD"; };
  while (i < end) {
    const std::uint8_t c = field[i];
    std::size_t need = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      need = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3, min = 0x10000;
    } else {
      bad();
      ++i;
      continue;
    }
    std::uint32_t cp = c & (0x3F >> need);
    std::size_t j = 1;
    for (; j <= need && i + j < end; ++j) {
      if ((field[i + j] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (field[i + j] & 0x3F);
    }
    if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      bad();
      i += j;  // skip the lead byte and the continuation bytes that fitted
      continue;
    }
    out.append(reinterpret_cast<const char*>(field.data() + i), need + 1);
    i += need + 1;
  }
  return out;
}

std::vector<std::string> split_dash(const std::string& text, int max_splits) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (int n = 0; n < max_splits; ++n) {
    auto dash = text.find('-', start);
    if (dash == std::string::npos) break;
    parts.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::optional<DiscoveryRecord> parse_aim_udp_response(ByteView d) {
  if (d.size() < AIM_DISCOVERY_RESPONSE_LEN) return std::nullopt;
  const std::uint32_t length = static_cast<std::uint32_t>(d[0]) |
                               static_cast<std::uint32_t>(d[1]) << 8 |
                               static_cast<std::uint32_t>(d[2]) << 16 |
                               static_cast<std::uint32_t>(d[3]) << 24;
  if (length != d.size()) return std::nullopt;

  DiscoveryRecord r;
  r.ip = std::to_string(d[kAddress]) + "." + std::to_string(d[kAddress + 1]) + "." +
         std::to_string(d[kAddress + 2]) + "." + std::to_string(d[kAddress + 3]);
  r.device_name = zero_terminated_utf8(d.subspan(kName, kNameWidth));
  r.driver_name = r.device_name;
  static constexpr char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < kMacWidth; ++i) {
    if (i) r.mac += ':';
    r.mac += hex[d[kMac + i] >> 4];
    r.mac += hex[d[kMac + i] & 0xF];
  }
  r.full_id = zero_terminated_utf8(d.subspan(kIdentity, kIdentityWidth));
  // "AiM-{model}-{serial}[-{rest}]": at most three splits, so the rest stays out of the serial.
  if (r.full_id.rfind("AiM-", 0) == 0) {
    auto parts = split_dash(r.full_id, 3);
    if (parts.size() >= 3) {
      r.model = parts[1];
      r.serial = parts[2];
    }
  }
  return r;
}

}  // namespace zek
