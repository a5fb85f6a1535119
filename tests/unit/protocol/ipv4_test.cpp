/*
 * Checks that IPv4 text is parsed strictly into a number with the first octet highest, and that
 * networks drop their host bits.
 */
#include <gtest/gtest.h>

#include "platform/ipv4.h"

namespace zek::platform {
namespace {

TEST(Ipv4, ParsesOnlyStrictDottedQuads) {
  EXPECT_EQ(parse_ipv4("192.168.1.20"), 0xC0A80114u);
  EXPECT_EQ(parse_ipv4("0.0.0.0"), 0u);
  EXPECT_EQ(parse_ipv4("255.255.255.255"), 0xFFFFFFFFu);
  for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "a.b.c.d",
                          "1..2.3", "1.2.3.-4", "1234.1.1.1", "1.2.3.4/24"})
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
  EXPECT_EQ(format_ipv4(0x0A000107u), "10.0.1.7");
}

TEST(Ipv4, NetworksClearHostBits) {
  auto n = parse_ipv4_network("192.168.1.77/22");
  ASSERT_TRUE(n);
  // A /22 keeps six bits of the third octet, so 1 becomes 0 and the network spans 192.168.0 to
  // 192.168.3.
  EXPECT_EQ(n->to_string(), "192.168.0.0/22");
  EXPECT_TRUE(n->contains(*parse_ipv4("192.168.3.254")));
  EXPECT_FALSE(n->contains(*parse_ipv4("192.168.4.1")));
  // Prefix 0 is an edge case: shifting a 32-bit value by 32 is undefined in C++.
  EXPECT_EQ(parse_ipv4_network("0.0.0.0/0")->netmask(), 0u);
  EXPECT_FALSE(parse_ipv4_network("1.2.3.4/33"));
  EXPECT_FALSE(parse_ipv4_network("1.2.3.4"));
}

}  // namespace
}  // namespace zek::platform
