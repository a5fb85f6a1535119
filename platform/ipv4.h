#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zek::platform {

// Strict dotted-quad parsing: four decimal parts 0..255, no leading '+', no spaces,
// no shorthand forms ("10.1" or "0x7f.1" are rejected). Host byte order.
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
std::string format_ipv4(std::uint32_t address);
inline bool is_ipv4(std::string_view text) { return parse_ipv4(text).has_value(); }

struct Ipv4Network {
  std::uint32_t network = 0;  // host byte order, host bits cleared
  int prefix = 0;
  std::uint32_t netmask() const { return prefix == 0 ? 0u : ~0u << (32 - prefix); }
  bool contains(std::uint32_t address) const { return (address & netmask()) == network; }
  std::string to_string() const;
};

// "a.b.c.d/n"; host bits are allowed and cleared (like a non-strict network parse).
std::optional<Ipv4Network> parse_ipv4_network(std::string_view text);

}  // namespace zek::platform
