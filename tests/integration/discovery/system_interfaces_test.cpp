// The interface rules against this machine's own adapters and routing table.
#include <gtest/gtest.h>

#include "engine/discovery/interfaces.h"
#include "platform/ipv4.h"

namespace zek {
namespace {

TEST(SystemInterfaces, EnumerationYieldsWellFormedEntries) {
  for (const auto& e : system_ipv4_interfaces()) {
    EXPECT_TRUE(platform::is_ipv4(e.IPAddress)) << e.IPAddress;
    EXPECT_NE(e.IPAddress.rfind("127.", 0), 0u) << "loopback is left out";
    EXPECT_GE(e.PrefixLength, 0);
    EXPECT_LE(e.PrefixLength, 32);
  }
  for (const auto& subnet : detect_subnets("auto"))
    EXPECT_TRUE(platform::parse_ipv4_network(subnet)) << subnet;
  for (const auto& [adapter, gateway] : system_default_gateways())
    EXPECT_TRUE(platform::is_ipv4(gateway)) << adapter << " " << gateway;
  // Every adapter the enumeration reports appears in the survey.
  EXPECT_GE(survey_interfaces().size(), system_ipv4_interfaces().size());
}

TEST(SystemInterfaces, OwnAddressComesFromTheRoutingTable) {
  EXPECT_EQ(own_ip_in("127.0.0.0/8"), "127.0.0.1");
  // A documentation network no machine routes locally: the source lies outside it.
  EXPECT_EQ(own_ip_in("198.51.100.0/24"), std::nullopt);
  EXPECT_EQ(local_iface_ips({"127.0.0.0/8", "127.0.0.0/16"}), std::vector<std::string>{"127.0.0.1"});
}

}  // namespace
}  // namespace zek
