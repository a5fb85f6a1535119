/*
 * Feeds literal routing table text to the two route parsers and compares the resulting map from
 * adapter name to gateway address, then checks how a netmask becomes a prefix length. Both parsers
 * return the same map form, so one alias serves their tests, and the real routes of the machine
 * are not read.
 */
#include <gtest/gtest.h>

#include "platform/net_interfaces.h"
#include "platform/net_interfaces_parse.h"

namespace zek::platform {
namespace {

using Map = std::map<std::string, std::string>;

TEST(NetstatDefaultGateways, FirstNumericGatewayPerAdapter) {
  const char* text =
      "Routing tables\n"
      "\n"
      "Internet:\n"
      "Destination        Gateway            Flags               Netif Expire\n"
      "default            192.168.1.1        UGScg                 en0       \n"
      "default            link#14            UCSIg               utun3       \n"
      "default            10.0.0.1           UGScIg                en5\r\n"
      "default            192.168.1.254      UGScIg                en0\n"
      "default 172.16.0.1 UG\n"
      "127                127.0.0.1          UCS                   lo0       \n"
      "192.168.1          link#6             UCS                   en0      !\n";
  EXPECT_EQ(parse_netstat_default_gateways(text),
            (Map{{"en0", "192.168.1.1"}, {"en5", "10.0.0.1"}}));
  EXPECT_TRUE(parse_netstat_default_gateways("").empty());
  // The adapter is the last token, whatever stands between.
  EXPECT_EQ(parse_netstat_default_gateways("default 10.1.1.1 UGSc 12 0 en7"),
            (Map{{"en7", "10.1.1.1"}}));
}

TEST(ProcNetRoute, DefaultRoutesInMachineByteOrder) {
  // With true, 0101A8C0 is read lowest byte first: C0 A8 01 01, or 192.168.1.1. The first of the
  // two enp0s31f6 defaults is kept, and a zero gateway, as on tun0, gives no entry.
  const char* text =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
      "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
      "enp0s31f6\t00000000\tFE00000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
      "enp0s31f6\t00000000\t0100000A\t0003\t0\t0\t200\t00000000\t0\t0\t0\n"
      "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
      "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
      "short\t00000000\t0101A8C0\n"
      "bad\tzz\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  EXPECT_EQ(parse_proc_net_route(text, true),
            (Map{{"wlp2s0", "192.168.1.1"}, {"enp0s31f6", "10.0.0.254"}}));
  // With false the same digits are read from the left: 01 01 A8 C0.
  EXPECT_EQ(parse_proc_net_route(text, false).at("wlp2s0"), "1.1.168.192");
}

TEST(Netmask, PrefixIsTheNumberOfOneBits) {
  EXPECT_EQ(prefix_from_netmask(0xFFFFFF00u), 24);
  // 8 + 8 + 6 one bits.
  EXPECT_EQ(prefix_from_netmask(0xFFFFFC00u), 22);
  EXPECT_EQ(prefix_from_netmask(0), 0);
  EXPECT_EQ(prefix_from_netmask(0xFFFFFFFFu), 32);
}

}  // namespace
}  // namespace zek::platform
