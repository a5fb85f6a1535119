/*
 * Extracts default gateways from routing-table text in two layouts. Both readers split the text
 * into lines and tokens that are views into the input, skip lines that do not fit, and copy the
 * results into a map. They also keep the first gateway found for an adapter, since emplace does
 * not replace an existing key.
 */
#include "platform/net_interfaces_parse.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ipv4.h"

namespace zek::platform {
namespace {

// Counting the carriage return as blank keeps it off the last token when lines end in CR LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    auto nl = text.find('\n');
    f(text.substr(0, nl));
    // The last line may lack a newline; a text that ends with one gives no extra empty line.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

std::optional<std::uint32_t> parse_hex32(std::string_view t) {
  // Eight hex digits fill 32 bits exactly. Words such as the Destination heading fail here, which
  // is how the header line gets skipped.
  if (t.empty() || t.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (ec != std::errc{} || ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::uint32_t byteswap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

std::map<std::string, std::string> parse_netstat_default_gateways(std::string_view text) {
  std::map<std::string, std::string> out;
  for_each_line(text, [&](std::string_view line) {
    auto t = tokens_of(line);
    if (t.size() < 4 || t[0] != "default") return;
    if (t[1].empty() || t[1][0] < '0' || t[1][0] > '9') return;
    out.emplace(std::string(t.back()), std::string(t[1]));  // first per adapter wins
  });
  return out;
}

std::map<std::string, std::string> parse_proc_net_route(std::string_view text, bool little_endian) {
  std::map<std::string, std::string> out;
  for_each_line(text, [&](std::string_view line) {
    auto t = tokens_of(line);
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    if (t.size() < 8) return;
    auto dest = parse_hex32(t[1]);
    auto gateway = parse_hex32(t[2]);
    auto mask = parse_hex32(t[7]);
    // Zero destination and mask match every address, which marks a default route; a zero gateway
    // means there is no router to report.
    if (!dest || !gateway || !mask || *dest != 0 || *mask != 0 || *gateway == 0) return;
    std::uint32_t address = little_endian ? byteswap32(*gateway) : *gateway;
    out.emplace(std::string(t[0]), format_ipv4(address));
  });
  return out;
}

}  // namespace zek::platform

namespace zek::platform {

// Counts set bits without checking that they are contiguous: 0xFFFFFF00 gives 24, and 0xFF00FF00
// gives 16.
int prefix_from_netmask(std::uint32_t mask) { return std::popcount(mask); }

}  // namespace zek::platform
