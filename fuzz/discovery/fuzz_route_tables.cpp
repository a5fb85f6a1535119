// The two routing-table readers on arbitrary text: whatever they return must be adapter
// names mapped to dotted-quad gateways.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ipv4.h"
#include "platform/net_interfaces_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto& [name, gateway] : zek::platform::parse_proc_net_route(text, true))
    if (name.empty() || !zek::platform::is_ipv4(gateway)) std::abort();
  for (auto& [name, gateway] : zek::platform::parse_proc_net_route(text, false))
    if (name.empty() || !zek::platform::is_ipv4(gateway)) std::abort();
  for (auto& [name, gateway] : zek::platform::parse_netstat_default_gateways(text))
    if (name.empty() || gateway.empty() || gateway[0] < '0' || gateway[0] > '9') std::abort();
  return 0;
}
