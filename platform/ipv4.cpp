/*
 * Converts IPv4 addresses and networks between text and host-order integers. Network parsing
 * builds on address parsing, and malformed input gives nullopt.
 */
#include "platform/ipv4.h"

#include <charconv>

namespace zek::platform {

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t pos = 0;
  while (parts < 4) {
    std::size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::size_t len = end - pos;
    // Three digits at most keep the number small enough that from_chars cannot overflow. Leading
    // zeros pass and are read as decimal, so 010 is 10.
    if (len == 0 || len > 3) return std::nullopt;
    unsigned part = 0;
    std::from_chars(text.data() + pos, text.data() + end, part);
    if (part > 255) return std::nullopt;
    value = (value << 8) | part;
    ++parts;
    pos = end;
    if (parts < 4) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
  }
  // Rejects anything after the fourth part, such as 1.2.3.4.5.
  if (pos != text.size()) return std::nullopt;
  return value;
}

std::string format_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::string Ipv4Network::to_string() const {
  return format_ipv4(network) + "/" + std::to_string(prefix);
}

std::optional<Ipv4Network> parse_ipv4_network(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto addr = parse_ipv4(text.substr(0, slash));
  auto p = text.substr(slash + 1);
  if (!addr || p.empty() || p.size() > 2) return std::nullopt;
  int prefix = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), prefix);
  if (ec != std::errc{} || ptr != p.data() + p.size() || prefix < 0 || prefix > 32)
    return std::nullopt;
  Ipv4Network n;
  n.prefix = prefix;
  n.network = *addr & n.netmask();
  return n;
}

}  // namespace zek::platform
